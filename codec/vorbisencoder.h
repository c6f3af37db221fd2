#pragma once
// Ogg Vorbis encoding into memory. Interval streams and the continuous
// recording both need the encoded bytes while the audio is still coming in, so
// pages are forced out after every packet and handed to the owner through an
// in-memory buffer rather than a file.
//
// One thread uses an encoder at a time; nothing here locks.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "platform/growablebuffer.h"

namespace codec {

// VBR quality for a bitrate in kbps and a channel count. *halfRate becomes 1
// when the stream is to be encoded at half the input rate, else 0.
float BitrateToQuality(int kbps, int channels, int* halfRate);

class VorbisStreamEncoder {
 public:
  // rate in Hz, channels 1 or 2, kbps as the user chose it, serial of the
  // first logical stream. On success the header pages are already waiting in
  // the output; on failure SetupError() is the library's code and the encoder
  // never produces a byte.
  VorbisStreamEncoder(int rate, int channels, int kbps, int serial);
  ~VorbisStreamEncoder();
  VorbisStreamEncoder(const VorbisStreamEncoder&) = delete;
  VorbisStreamEncoder& operator=(const VorbisStreamEncoder&) = delete;

  // Planar input: channels[c] points at `frames` samples of channel c;
  // channels[1] is read only by a two-channel encoder.
  void Encode(const float* const* channels, int frames);
  // Ends the logical stream; its last page carries the end-of-stream flag.
  void Finish();
  // Begins the next logical stream (serial + 1) with the same setup; its
  // header pages are then the only output.
  void Restart();

  // Output not yet taken: Output() .. Output() + OutputAvailable().
  const unsigned char* Output() const;
  int OutputAvailable() const { return m_output.GetSize() - m_outputTaken; }
  // Marks n more bytes as taken by the owner.
  void TakeOutput(int n);
  // Drops the taken bytes from the front of the buffer.
  void CompactOutput();

  int SetupError() const { return m_setupError; }
  int Channels() const { return m_channels; }
  int Serial() const { return m_serial; }
  int HalfRate() const { return m_halfRate; }

 private:
  void WriteHeaders();
  void Drain();
  void AppendPage(const ogg_page& page);

  platform::GrowableBuffer m_output;
  int m_outputTaken = 0;
  int m_setupError = 0;
  int m_channels = 1;
  ogg_stream_state m_stream{};
  vorbis_info m_info{};
  vorbis_comment m_comment{};
  vorbis_dsp_state m_dsp{};
  vorbis_block m_block{};
  int m_serial = 0;
  int m_halfRate = 0;
};

}  // namespace codec
