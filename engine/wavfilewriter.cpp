#include "engine/wavfilewriter.h"

#include <algorithm>

namespace engine {

namespace {

void PutLe(unsigned char* p, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

// The negative side has one step more than the positive side, so each half is
// scaled by its own limit. Anything that compares false both ways (NaN) is
// written as silence rather than converted, which would be undefined.
int WavSample24(float x) {
  if (x < -1.0f) return -8388608;
  if (x < 0.0f) return static_cast<int>(static_cast<double>(x) * 8388608.0 - 0.5);
  if (x >= 1.0f) return 8388607;
  if (x >= 0.0f) return static_cast<int>(static_cast<double>(x) * 8388607.0 + 0.5);
  return 0;
}

int WavSample16(float x) {
  if (x <= -1.0f) return -32768;
  if (x < 0.0f) return static_cast<int>(static_cast<double>(x) * 32768.0 - 0.5);
  if (x >= 1.0f) return 32767;
  if (x >= 0.0f) return static_cast<int>(static_cast<double>(x) * 32767.0 + 0.5);
  return 0;
}

WavFileWriter::WavFileWriter(const std::string& path, int bits, int channels, int rate, bool append)
    : m_bits(bits), m_channels(channels < 2 ? 1 : 2), m_rate(rate) {
  static const unsigned char zeros[44] = {};
  if (append) {
    m_file = std::fopen(path.c_str(), "r+b");
    if (m_file && std::fseek(m_file, 0, SEEK_END) == 0) {
      const long size = std::ftell(m_file);
      if (size >= 0 && size < 44) std::fwrite(zeros, 1, static_cast<size_t>(44 - size), m_file);
      return;
    }
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
  }
  m_file = std::fopen(path.c_str(), "wb");
  if (m_file) std::fwrite(zeros, 1, sizeof zeros, m_file);
}

WavFileWriter::~WavFileWriter() {
  if (!m_file) return;
  const unsigned length = static_cast<unsigned>(std::ftell(m_file));
  const int width = m_bits / 8;
  unsigned char h[44];
  std::copy_n("RIFF", 4, h);
  PutLe(h + 4, length - 8, 4);
  std::copy_n("WAVEfmt ", 8, h + 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);  // PCM, also for 24 bits
  PutLe(h + 22, static_cast<unsigned>(m_channels), 2);
  PutLe(h + 24, static_cast<unsigned>(m_rate), 4);
  PutLe(h + 28, static_cast<unsigned>(width * m_rate * m_channels), 4);
  PutLe(h + 32, static_cast<unsigned>(width * m_channels), 2);
  PutLe(h + 34, static_cast<unsigned>(m_bits / 8 * 8), 2);
  std::copy_n("data", 4, h + 36);
  PutLe(h + 40, length - 44, 4);
  if (std::fseek(m_file, 0, SEEK_SET) == 0) std::fwrite(h, 1, sizeof h, m_file);
  std::fclose(m_file);
}

void WavFileWriter::WriteFrames(const float* const* channels, int frames) {
  if (!m_file || frames <= 0) return;
  const int width = m_bits == 16 ? 2 : 3;
  unsigned char buf[4096 * 6];
  const int perChunk = static_cast<int>(sizeof buf) / (width * m_channels);
  for (int done = 0; done < frames;) {
    const int n = frames - done < perChunk ? frames - done : perChunk;
    unsigned char* out = buf;
    for (int i = done; i < done + n; ++i)
      for (int c = 0; c < m_channels; ++c) {
        const float x = channels[c][i];
        PutLe(out, static_cast<unsigned>(width == 2 ? WavSample16(x) : WavSample24(x)), width);
        out += width;
      }
    std::fwrite(buf, 1, static_cast<size_t>(out - buf), m_file);
    done += n;
  }
}

}  // namespace engine
