#pragma once
// What a headless client plays into its local channels: a WAV file (looped),
// a sine tone, or silence. Each source fills one block at a time.
#include <memory>
#include <string>
#include <vector>

namespace cli {

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Fills frames samples at the device rate.
  virtual void Fill(float* out, int frames) = 0;
};

// "tone:HZ", "silence" or a WAV file path; nullptr with *error otherwise.
std::unique_ptr<InputSource> MakeSource(const std::string& source, int rate, std::string* error);

// A PCM (8/16/24/32-bit) or 32-bit float WAV file, channels mixed to mono.
struct MonoWav {
  int rate = 0;
  std::vector<float> samples;
};
bool ReadWavMono(const std::string& path, MonoWav* wav, std::string* error);

}  // namespace cli
