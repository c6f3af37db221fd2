#pragma once
// Building and taking apart Ogg Vorbis streams for the codec tests.
#include <functional>
#include <vector>

#include <ogg/ogg.h>

#include "codec/vorbisdecoder.h"
#include "codec/vorbisencoder.h"

namespace oggstreams {

using Bytes = std::vector<unsigned char>;

// Everything the encoder has produced; its output is empty afterwards.
Bytes TakeAll(codec::VorbisStreamEncoder& e);
// Feeds planar channels in blocks of the size a device would deliver.
void EncodeAll(codec::VorbisStreamEncoder& e, const std::vector<float>& left, const std::vector<float>& right,
               int block = 512);
// One finished stream of the given settings.
Bytes EncodeStream(int rate, int channels, int kbps, int serial, const std::vector<float>& left,
                   const std::vector<float>& right);
// Feeds bytes in pieces of `piece`, checking the slack after every piece, and
// returns every sample the decoder holds afterwards.
std::vector<float> DecodeInPieces(const Bytes& bytes, size_t piece, codec::VorbisStreamDecoder& d);

// A packet of a logical stream as libogg gave it out.
struct Packet {
  Bytes bytes;
  long bos = 0, eos = 0;
  ogg_int64_t granulepos = 0, packetno = 0;
};
// The packets of the single logical stream in bytes, and its serial.
std::vector<Packet> Packets(const Bytes& bytes, int* serial);
// Pages for the packets, laid out as the encoder lays them out: the headers
// flushed together, then one flush after every audio packet.
Bytes Pages(const std::vector<Packet>& packets, int serial);
// The stream with its packets changed by `edit` and paged again.
Bytes Rewrite(const Bytes& bytes, const std::function<void(std::vector<Packet>&)>& edit);

}  // namespace oggstreams
