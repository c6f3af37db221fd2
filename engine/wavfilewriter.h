#pragma once
// PCM WAV file written as audio arrives; the header is completed when the
// writer is destroyed, once the length is known. Reopening a file in append
// mode continues it, and the final header then covers old and new samples.
//
// Used by one thread (the run entry's) only. A file that cannot be created
// leaves the writer closed and silent.
#include <cstdio>
#include <string>

namespace engine {

class WavFileWriter {
 public:
  // bits 24 or 16; channels below 2 give a mono file, otherwise stereo.
  WavFileWriter(const std::string& path, int bits, int channels, int rate, bool append);
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  bool IsOpen() const { return m_file != nullptr; }
  int Channels() const { return m_channels; }
  // Planar input: channels[c] points at `frames` samples of channel c.
  void WriteFrames(const float* const* channels, int frames);

 private:
  FILE* m_file = nullptr;
  int m_bits;
  int m_channels;
  int m_rate;
};

// One sample as the file stores it (exposed for its exact rounding rules).
int WavSample24(float x);
int WavSample16(float x);

}  // namespace engine
