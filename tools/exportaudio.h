#pragma once
// One interval file decoded whole, and brought to the export's rate.
#include <string>
#include <vector>

namespace exporter {

struct DecodedInterval {
  int rate = 0;
  int channels = 0;                       // 1 or 2 (a wider stream keeps its first two)
  std::vector<std::vector<float>> frames;  // planar
  std::string problem;                    // empty when it decoded
};

// Reads only far enough to learn the stream's rate and channel count;
// false when the file does not start a Vorbis stream.
bool PeekIntervalFormat(const std::string& path, int* rate, int* channels);

DecodedInterval DecodeIntervalFile(const std::string& path);

// Linear interpolation from srcRate to rate, the way the mixer plays an
// interval at a device rate of its own: output frame i reads source position
// i × srcRate / rate, so the first output frame is the first source frame.
std::vector<float> Resample(const std::vector<float>& in, int srcRate, int rate);

}  // namespace exporter
