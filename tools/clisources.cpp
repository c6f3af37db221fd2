#include "tools/clisources.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace cli {
namespace {

class ToneSource : public InputSource {
 public:
  ToneSource(double hz, int rate) : m_step(2.0 * M_PI * hz / rate) {}
  void Fill(float* out, int frames) override {
    for (int i = 0; i < frames; ++i) {
      out[i] = static_cast<float>(0.5 * std::sin(m_phase));
      m_phase += m_step;
      if (m_phase > 2.0 * M_PI) m_phase -= 2.0 * M_PI;
    }
  }

 private:
  double m_step;
  double m_phase = 0;
};

class SilenceSource : public InputSource {
 public:
  void Fill(float* out, int frames) override { std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames)); }
};

// Loops the file, stepping through it at file rate / device rate so that it
// keeps its pitch.
class WavSource : public InputSource {
 public:
  WavSource(MonoWav wav, int rate) : m_wav(std::move(wav)), m_step(static_cast<double>(m_wav.rate) / rate) {}
  void Fill(float* out, int frames) override {
    const size_t n = m_wav.samples.size();
    for (int i = 0; i < frames; ++i) {
      const size_t k = static_cast<size_t>(m_pos);
      const double frac = m_pos - static_cast<double>(k);
      const float a = m_wav.samples[k % n], b = m_wav.samples[(k + 1) % n];
      out[i] = static_cast<float>(a + (b - a) * frac);
      m_pos += m_step;
      if (m_pos >= static_cast<double>(n)) m_pos -= static_cast<double>(n);
    }
  }

 private:
  MonoWav m_wav;
  double m_step;
  double m_pos = 0;
};

uint32_t LE32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t LE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool ReadWavMono(const std::string& path, MonoWav* wav, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    *error = path + " is not a WAV file";
    return false;
  }
  int format = 0, channels = 0, bits = 0;
  const unsigned char* data = nullptr;
  size_t dataSize = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = LE32(&b[at + 4]);
    const size_t body = at + 8;
    const size_t avail = b.size() - body;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
      format = LE16(&b[body]);
      channels = LE16(&b[body + 2]);
      wav->rate = static_cast<int>(LE32(&b[body + 4]));
      bits = LE16(&b[body + 14]);
      if (format == 0xFFFE && size >= 26 && avail >= 26) format = LE16(&b[body + 24]);  // extensible
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      data = &b[body];
      dataSize = size < avail ? size : avail;  // a file cut short plays what it has
      break;
    }
    if (size > avail) break;
    at = body + size + (size & 1);
  }
  const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool flt = format == 3 && bits == 32;
  if (!data || channels < 1 || channels > 64 || wav->rate < 1000 || wav->rate > 384000 || !(pcm || flt)) {
    *error = path + ": only PCM (8-32 bit) or 32-bit float WAV files are supported";
    return false;
  }
  const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
  const size_t frames = dataSize / frameBytes;
  if (frames == 0) {
    *error = path + " holds no audio";
    return false;
  }
  wav->samples.assign(frames, 0.0f);
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      const unsigned char* p = data + f * frameBytes + static_cast<size_t>(c) * static_cast<size_t>(bits / 8);
      double v = 0;
      if (flt) {
        float x;
        std::memcpy(&x, p, 4);
        v = std::isfinite(x) ? x : 0.0f;
      } else if (bits == 8) {
        v = (p[0] - 128) / 128.0;
      } else if (bits == 16) {
        v = static_cast<int16_t>(LE16(p)) / 32768.0;
      } else if (bits == 24) {
        v = static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) / 2147483648.0;
      } else {
        v = static_cast<int32_t>(LE32(p)) / 2147483648.0;
      }
      sum += v;
    }
    wav->samples[f] = static_cast<float>(sum / channels);
  }
  return true;
}

std::unique_ptr<InputSource> MakeSource(const std::string& source, int rate, std::string* error) {
  if (source == "silence") return std::make_unique<SilenceSource>();
  if (source.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    const double hz = std::strtod(source.c_str() + 5, &end);
    if (end == source.c_str() + 5 || *end || !(hz > 0) || hz >= rate / 2.0) {
      *error = "a tone needs a frequency above 0 and below half the sample rate: " + source;
      return nullptr;
    }
    return std::make_unique<ToneSource>(hz, rate);
  }
  MonoWav wav;
  if (!ReadWavMono(source, &wav, error)) return nullptr;
  return std::make_unique<WavSource>(std::move(wav), rate);
}

}  // namespace cli
