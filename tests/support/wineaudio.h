#pragma once
// Wine's sound device as the Windows lane sets it up
// (scripts/windows-build.sh): what is played lands in played.wav, capture
// reads capture.raw (stereo float at 48000 Hz), both in the folder named
// by ZARVEL_WINE_AUDIO_DIR.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace wineaudio {

constexpr int kRate = 48000;
constexpr double kTone = 1000.0;
constexpr float kLevel = 0.5f;

// A unix folder as wine's Z: drive shows it.
inline std::string WinePath(const std::string& unixPath) {
  std::string p = "Z:" + unixPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

inline std::string AudioDir() {
  const char* dir = std::getenv("ZARVEL_WINE_AUDIO_DIR");
  return dir ? dir : "";
}

inline std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

// One channel of what the played file holds, as floats, and its rate.
// The header may say PCM over float samples (wine's mixer plays float): 32
// bits are read as float.
inline bool ReadPlayed(const std::string& path, int channel, std::vector<float>* samples, int* rate) {
  const std::vector<unsigned char> b = ReadFile(path);
  if (b.size() < 44 || memcmp(b.data(), "RIFF", 4) != 0) return false;
  size_t at = 12;
  int channels = 0, bits = 0;
  while (at + 8 <= b.size()) {
    uint32_t size;
    memcpy(&size, &b[at + 4], 4);
    if (memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
      uint16_t c, w;
      uint32_t r;
      memcpy(&c, &b[at + 10], 2);
      memcpy(&r, &b[at + 12], 4);
      memcpy(&w, &b[at + 22], 2);
      channels = c;
      *rate = static_cast<int>(r);
      bits = w;
    } else if (memcmp(&b[at], "data", 4) == 0) {
      if (channels <= channel || (bits != 16 && bits != 32)) return false;
      const size_t frameBytes = static_cast<size_t>(channels) * bits / 8;
      // The file plugin may not know the length in advance: the data runs to the end.
      const size_t frames = (b.size() - at - 8) / frameBytes;
      for (size_t i = 0; i < frames; ++i) {
        const unsigned char* s = &b[at + 8 + i * frameBytes + static_cast<size_t>(channel) * bits / 8];
        if (bits == 32) {
          float v;
          memcpy(&v, s, 4);
          samples->push_back(v);
        } else {
          int16_t v;
          memcpy(&v, s, 2);
          samples->push_back(static_cast<float>(v) / 32768.0f);
        }
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

inline double Peak(const std::vector<float>& s) {
  double p = 0;
  for (float v : s) p = std::max(p, static_cast<double>(std::fabs(v)));
  return p;
}

struct ToneFound {
  double frequency = 0, peak = 0;
  size_t soundingFrames = 0;
};

// Frequency by zero crossings and peak level over the last second of the
// sounding part (from the first sample above a tenth of the level to the
// last): the devices settle in the first blocks, where wine's mixer may
// still play a gap.
inline ToneFound FindTone(const std::vector<float>& s, int rate) {
  ToneFound t;
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > kLevel / 10) {
      if (first == s.size()) first = i;
      last = i;
    }
  if (first >= last) return t;
  // Leave the edges, where a block may be cut.
  const size_t margin = static_cast<size_t>(rate) / 20;
  if (last - first < 4 * margin) return t;
  first += margin;
  last -= margin;
  if (last - first > static_cast<size_t>(rate)) first = last - static_cast<size_t>(rate);
  t.soundingFrames = last - first;
  int crossings = 0;
  size_t firstCrossing = 0, lastCrossing = 0;
  for (size_t i = first + 1; i <= last; ++i) {
    t.peak = std::max(t.peak, static_cast<double>(std::fabs(s[i])));
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings == 0) firstCrossing = i;
      lastCrossing = i;
      ++crossings;
    }
  }
  if (crossings > 1) t.frequency = (crossings - 1) * static_cast<double>(rate) / (lastCrossing - firstCrossing);
  return t;
}

// The raw file capture reads: stereo float at the device rate (wine's mixer
// format), the tone at each channel's level, for seconds.
inline void WriteCaptureTone(const std::string& path, double seconds, float leftLevel = kLevel,
                             float rightLevel = kLevel) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  const int frames = static_cast<int>(seconds * kRate);
  std::vector<float> data(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const float v = static_cast<float>(std::sin(2 * M_PI * kTone * i / kRate));
    data[2 * i] = leftLevel * v;
    data[2 * i + 1] = rightLevel * v;
  }
  std::fwrite(data.data(), sizeof(float), data.size(), f);
  std::fclose(f);
}

// The tests' streamer callback: a continuous tone on the outputs whose bits
// are set in g_toneOutputs, silence on the others; the first input is kept
// in g_captured.
inline std::atomic<int64_t> g_phase{0};
inline std::atomic<unsigned> g_toneOutputs{~0u};
inline std::vector<float> g_captured;
inline std::atomic<size_t> g_capturedFrames{0};

inline void PlayToneKeepInput(float** in, int inputs, float** out, int outputs, int frames, int rate) {
  int64_t n = g_phase.fetch_add(frames);
  const unsigned toned = g_toneOutputs.load();
  for (int i = 0; i < frames; ++i, ++n) {
    const float v = kLevel * static_cast<float>(std::sin(2 * M_PI * kTone * static_cast<double>(n) / rate));
    for (int c = 0; c < outputs; ++c) out[c][i] = (toned >> c & 1u) ? v : 0.0f;
  }
  size_t at = g_capturedFrames.load();
  for (int i = 0; inputs > 0 && i < frames && at < g_captured.size(); ++i) g_captured[at++] = in[0][i];
  g_capturedFrames.store(at);
}

}  // namespace wineaudio
