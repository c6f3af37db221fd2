/*
 * Runs command line tools, reads and writes whole files, and turns WAV or raw 16-bit bytes into
 * one float vector per channel for measuring. OggdecToWav chains the first steps: it runs the
 * decoder, reads the file it wrote and parses that. Samples are scaled so that the lowest integer
 * becomes -1.0. The measuring functions work on a single channel at a time.
 */
#include "codec/audiocheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace audiocheck {

CommandResult Run(const std::string& command) {
  CommandResult r;
  // Error output is joined to standard output, so both end up in r.output. If popen fails, the
  // default result is returned.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.exitCode = ExitCodeOf(pclose(p));
  return r;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, which ParseWav rejects by its size.
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

static unsigned Le(const unsigned char* p, int n) {
  unsigned v = 0;
  // Goes from the last byte to the first because the lowest byte is stored first: 34 12 becomes
  // 0x12, then 0x1234.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

Wav ParseWav(const std::vector<unsigned char>& b) {
  Wav w;
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
    return w;
  size_t pos = 12;
  bool haveFormat = false;
  while (pos + 8 <= b.size()) {
    const std::string id(b.begin() + pos, b.begin() + pos + 4);
    size_t len = Le(&b[pos + 4], 4);
    const size_t body = pos + 8;
    if (id == "fmt " && body + 16 <= b.size()) {
      w.channels = static_cast<int>(Le(&b[body + 2], 2));
      w.rate = static_cast<int>(Le(&b[body + 4], 4));
      w.bits = static_cast<int>(Le(&b[body + 14], 2));
      // Until a usable format has been seen, a data chunk is skipped like an unknown one. This
      // also keeps the divisor below from being zero.
      haveFormat = w.channels > 0 && (w.bits == 16 || w.bits == 24);
    } else if (id == "data" && haveFormat) {
      // Tools that write to a pipe leave the length open; take what is there.
      if (len > b.size() - body) len = b.size() - body;
      const int width = w.bits / 8;
      // The division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames.
      const size_t frames = len / static_cast<size_t>(width * w.channels);
      w.samples.assign(static_cast<size_t>(w.channels), std::vector<float>(frames));
      const double scale = w.bits == 16 ? 32768.0 : 8388608.0;
      for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < w.channels; ++c) {
          const unsigned char* p = &b[body + (i * static_cast<size_t>(w.channels) + static_cast<size_t>(c)) *
                                                 static_cast<size_t>(width)];
          // Shifting up and back down extends the sign. For 16 bits 0xFFFF becomes 0xFFFF0000,
          // which is negative as an int, and comes back as -1 instead of 65535.
          int v = static_cast<int>(Le(p, width) << (32 - w.bits)) >> (32 - w.bits);
          w.samples[static_cast<size_t>(c)][i] = static_cast<float>(v / scale);
        }
      w.ok = true;
      return w;
    }
    // Chunks are padded to an even length, and the pad byte is not counted in len: a length of 5
    // moves on by 6.
    pos = body + len + (len & 1);
  }
  return w;
}

Wav OggdecToWav(const std::string& oggPath, std::string* log) {
  const std::string wavPath = oggPath + ".wav";
  const CommandResult r = Run("oggdec -Q -o " + wavPath + " " + oggPath);
  *log = r.output;
  if (r.exitCode != 0) return Wav();
  return ParseWav(ReadFile(wavPath));
}

std::vector<std::vector<float>> ParseRaw16(const std::vector<unsigned char>& b, int channels) {
  const size_t frames = b.size() / (2 * static_cast<size_t>(channels));
  std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const size_t at = (i * static_cast<size_t>(channels) + static_cast<size_t>(c)) * 2;
      out[static_cast<size_t>(c)][i] = static_cast<float>(static_cast<int16_t>(b[at] | b[at + 1] << 8) / 32768.0);
    }
  return out;
}

int DominantFrequency(const std::vector<float>& x, int rate, int lowHz, int highHz) {
  int best = 0;
  double bestPower = -1;
  // Tries steps of 5 Hz from lowHz, so the answer is no finer than that. On a tie the lower
  // frequency stays, silence gives lowHz, and an empty range gives 0.
  for (int f = lowHz; f <= highHz; f += 5) {
    // Goertzel: the energy of one frequency without a whole transform.
    const double w = 2 * M_PI * f / rate, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
      const double s0 = v + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

double Amplitude(const std::vector<float>& s, size_t at, size_t n, double hz, int rate) {
  double re = 0, im = 0, wsum = 0;
  for (size_t i = 0; i < n; ++i) {
    // A Hann window fades both ends of the stretch, so a tone that does not fit it in whole
    // periods spills less into other frequencies. n must be at least 2, and at + n must not pass
    // the end of s.
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
    const double ph = 2 * M_PI * hz * static_cast<double>(i) / rate;
    re += w * s[at + i] * std::cos(ph);
    im += w * s[at + i] * std::sin(ph);
    wsum += w;
  }
  // Joining the cosine and sine sums makes the phase irrelevant. A tone of amplitude 0.5 sums to
  // about 0.25 * wsum, so doubling and dividing by wsum gives 0.5 back.
  return 2 * std::sqrt(re * re + im * im) / wsum;
}

std::vector<float> Sine(int frames, int rate, double hz, float amplitude) {
  std::vector<float> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) s[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
  return s;
}

}  // namespace audiocheck
