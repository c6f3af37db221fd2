#pragma once
// Interval files read back and brought to the export's rate a piece at a
// time, whatever they hold: a file is read only when it is a regular one, a
// stream used only when its rate and channel count are a recording's, and an
// interval decoded only as far as its length, so memory stays the same
// however much a file would decode to.
#include <cstdint>
#include <functional>
#include <string>

namespace exporter {

// The sample rates a recording (and so an export) can have.
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

struct IntervalFormat {
  int rate = 0;
  int channels = 0;     // 1 or 2
  std::string problem;  // why the file cannot be used ("PATH is PROBLEM"); empty when it can
};

// Reads only far enough to learn the stream's rate and channel count.
IntervalFormat PeekIntervalFormat(const std::string& path);

// Frames at the export's rate, planar: `channels` planes (1 or 2) of
// `frames` each, valid during the call.
using FrameSink = std::function<void(const float* const* planes, int channels, int frames)>;

struct DecodedInterval {
  long frames = 0;      // handed to the sink
  std::string rest;     // why the file's rest was left out ("PATH REST"); empty when there was none
  std::string problem;  // as IntervalFormat's; when set, nothing was handed on
};

// Decodes the file into `sink` at `rate`, at most maxFrames frames. A file
// that goes on for more than a moment beyond that has the rest left out, as
// the mixer drops what a stream holds beyond its interval.
DecodedInterval DecodeIntervalFile(const std::string& path, int rate, long maxFrames, const FrameSink& sink);

// Linear interpolation from srcRate to rate, the way the mixer plays an
// interval at a device rate of its own: output frame i reads source position
// i × srcRate / rate, so the first output frame is the first source frame.
// Fed one piece after another; what it hands on does not depend on how the
// source was cut into pieces.
class Resampler {
 public:
  Resampler(int srcRate, int rate);
  // Takes `frames` more source frames and hands on the output frames they
  // complete, a few thousand at a time.
  void Push(const float* const* planes, int channels, int frames, const FrameSink& out);
  // The source has ended: the output frames that waited for a next source
  // frame, which is now the last one held.
  void Finish(const FrameSink& out);

 private:
  static constexpr int kChunk = 4096;
  void Emit(int channels, const FrameSink& out);

  int m_srcRate, m_rate;
  double m_step;
  int64_t m_next = 0;  // the next output frame
  int64_t m_have = 0;  // source frames taken so far
  int m_channels = 0;
  float m_last[2] = {};  // the last source frame taken
  float m_buffer[2][kChunk];
  int m_buffered = 0;
};

}  // namespace exporter
