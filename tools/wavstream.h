#pragma once
// A WAV file read from disk while it plays: the header once, then the samples
// a piece at a time, mixed to mono, starting over at the end of the data.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

class WavStream {
 public:
  WavStream() = default;
  ~WavStream();
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;

  // Opens a regular file and reads its header; false with *error (the
  // user's text) otherwise.
  bool Open(const std::string& path, std::string* error);
  int Rate() const { return m_rate; }
  // The next mono sample; after the last one the first comes again. A file
  // that shrank under us until nothing of its data is left gives silence.
  float Next();

 private:
  bool Refill();

  FILE* m_file = nullptr;
  int m_rate = 0;
  int m_channels = 0;
  int m_bits = 0;
  bool m_float = false;
  size_t m_frameBytes = 0;
  int64_t m_dataStart = 0;
  uint64_t m_dataBytes = 0;  // whole frames only
  uint64_t m_dataPos = 0;    // bytes of the data read so far in this pass
  std::vector<unsigned char> m_buffer;
  size_t m_bufferAt = 0, m_bufferLength = 0;
  bool m_exhausted = false;
};

}  // namespace cli
