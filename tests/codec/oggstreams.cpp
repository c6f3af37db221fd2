/*
 * Drives the Vorbis encoder and decoder under test and uses libogg to take streams apart and page
 * them again. Encoding feeds planar blocks, finishes the stream and then drains the encoder. For
 * altered streams the bytes become packets, the caller's edit changes them, and they are paged
 * anew under the same serial, so the page checksums are valid even where a packet is damaged on
 * purpose.
 */
#include "codec/oggstreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace oggstreams {

Bytes TakeAll(codec::VorbisStreamEncoder& e) {
  // The copy has to come first: the pointer refers to the encoder's own buffer, which the next two
  // calls empty.
  Bytes out(e.Output(), e.Output() + e.OutputAvailable());
  e.TakeOutput(e.OutputAvailable());
  e.CompactOutput();
  return out;
}

// The length of left decides, so right must be at least as long, for mono too. The last block may
// be short: 1000 frames go in as 512 and 488.
void EncodeAll(codec::VorbisStreamEncoder& e, const std::vector<float>& left, const std::vector<float>& right,
               int block) {
  for (size_t at = 0; at < left.size(); at += static_cast<size_t>(block)) {
    const int n = static_cast<int>(std::min(left.size() - at, static_cast<size_t>(block)));
    const float* ch[2] = {left.data() + at, right.data() + at};
    e.Encode(ch, n);
  }
}

Bytes EncodeStream(int rate, int channels, int kbps, int serial, const std::vector<float>& left,
                   const std::vector<float>& right) {
  codec::VorbisStreamEncoder e(rate, channels, kbps, serial);
  EXPECT_EQ(e.SetupError(), 0);
  EncodeAll(e, left, right);
  // The encoder may hold back audio until the stream is finished, so the output is taken only
  // afterwards.
  e.Finish();
  return TakeAll(e);
}

std::vector<float> DecodeInPieces(const Bytes& bytes, size_t piece, codec::VorbisStreamDecoder& d) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const int n = static_cast<int>(std::min(piece, bytes.size() - at));
    char* room = d.FeedBuffer(n);
    EXPECT_NE(room, nullptr);
    std::memcpy(room, bytes.data() + at, static_cast<size_t>(n));
    d.FeedCommit(n);
    const int channels = d.Channels() > 0 ? d.Channels() : 1;
    if (d.SampleCount() > 0) {
      // After each piece there must be room for 4096 more values per channel behind the samples
      // held. Before the headers are read there is no channel count, and 1 stands in.
      EXPECT_GE(d.SampleCapacity(), d.SampleCount() + 4096 * channels) << "slack after " << at + n << " bytes";
    }
  }
  // Nothing is consumed on the way, so this also includes samples the decoder held before the
  // call.
  return std::vector<float>(d.Samples(), d.Samples() + d.SampleCount());
}

std::vector<Packet> Packets(const Bytes& bytes, int* serial) {
  std::vector<Packet> out;
  ogg_sync_state sync;
  // Zeroed so that the clear at the end is valid even when no page was found and the stream was
  // never initialised. In that case *serial is left untouched.
  ogg_stream_state stream{};
  ogg_sync_init(&sync);
  char* room = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(room, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_page page;
  bool started = false;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      *serial = ogg_page_serialno(&page);
      started = true;
    }
    ogg_stream_pagein(&stream, &page);
    ogg_packet p;
    // libogg keeps ownership of the packet's memory and reuses it, so the bytes are copied out at
    // once.
    while (ogg_stream_packetout(&stream, &p) == 1)
      out.push_back({Bytes(p.packet, p.packet + p.bytes), p.b_o_s, p.e_o_s, p.granulepos, p.packetno});
  }
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return out;
}

Bytes Pages(const std::vector<Packet>& packets, int serial) {
  Bytes out;
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  auto flush = [&] {
    ogg_page page;
    // One call yields at most one page, so a large setup packet can need several rounds.
    while (ogg_stream_flush(&stream, &page) != 0) {
      out.insert(out.end(), page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
  };
  for (size_t i = 0; i < packets.size(); ++i) {
    ogg_packet p{};
    // libogg's field is not const, but ogg_stream_packetin only copies from it.
    p.packet = const_cast<unsigned char*>(packets[i].bytes.data());
    p.bytes = static_cast<long>(packets[i].bytes.size());
    p.b_o_s = packets[i].bos;
    p.e_o_s = packets[i].eos;
    p.granulepos = packets[i].granulepos;
    p.packetno = packets[i].packetno;
    ogg_stream_packetin(&stream, &p);
    // Packets 0 to 2 are the headers in an unedited stream, so the first flush comes with the
    // third one. From there each audio packet ends its own page.
    if (i >= 2) flush();
  }
  // Needed when an edit left fewer than three packets; otherwise nothing is pending.
  flush();
  ogg_stream_clear(&stream);
  return out;
}

// The edit may change, drop or add packets. Flags, positions and packet numbers are written as the
// edit leaves them; nothing is renumbered.
Bytes Rewrite(const Bytes& bytes, const std::function<void(std::vector<Packet>&)>& edit) {
  int serial = 0;
  std::vector<Packet> packets = Packets(bytes, &serial);
  edit(packets);
  return Pages(packets, serial);
}

}  // namespace oggstreams
