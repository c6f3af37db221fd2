#pragma once
// What the interoperability tests need around the real command-line tools:
// a scratch directory, running a command, reading the WAV files the tools
// write, and finding the loudest frequency of a decoded channel.
#include <string>
#include <vector>

#include "support/scratchdir.h"

namespace audiocheck {

using ScratchDir = testsupport::ScratchDir;

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};
CommandResult Run(const std::string& command);
// What pclose's status says the command's exit code was (-1: none).
int ExitCodeOf(int status);

bool WriteFile(const std::string& path, const void* data, size_t size);
std::vector<unsigned char> ReadFile(const std::string& path);

// PCM WAV as a tool wrote it: the format fields and the samples of each
// channel scaled to -1..+1. ok is false when the file is not such a WAV.
struct Wav {
  bool ok = false;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<std::vector<float>> samples;  // one vector per channel
};
Wav ParseWav(const std::vector<unsigned char>& bytes);

// Decodes an Ogg Vorbis file with Debian's oggdec into a WAV next to it.
// ok is false (and *log holds oggdec's words) when that fails.
Wav OggdecToWav(const std::string& oggPath, std::string* log);

// Planar frames of 16-bit little-endian interleaved raw PCM.
std::vector<std::vector<float>> ParseRaw16(const std::vector<unsigned char>& bytes, int channels);

// The frequency between lowHz and highHz (in 5 Hz steps) with the most energy.
int DominantFrequency(const std::vector<float>& samples, int rate, int lowHz = 100, int highHz = 2000);

// Amplitude of hz in samples[at, at+n), Hann-windowed so that another tone a
// couple of hundred hertz away does not leak in.
double Amplitude(const std::vector<float>& samples, size_t at, size_t n, double hz, int rate);

// amplitude × sin(2π f t), frames long.
std::vector<float> Sine(int frames, int rate, double hz, float amplitude = 0.5f);

}  // namespace audiocheck
