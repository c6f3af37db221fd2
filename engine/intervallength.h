#pragma once
// How long an interval is: the one formula of the interval clock, for the
// engine and for whoever reads a session back and must count as it did.
#include <climits>

namespace engine {

// Seconds of an interval of `bpi` beats at `bpm` beats per minute, evaluated
// as the clock does (1/60 as a double). Both must be above 0.
inline double IntervalSeconds(double bpm, int bpi) { return bpi / (bpm * 0.016666666666666666); }

// Samples of that interval at `sampleRate`, truncated toward zero. An
// interval holds at least one sample, or the clock could not move, and no
// more than a sample position can count.
inline int IntervalLength(double bpm, int bpi, int sampleRate) {
  const double samples = IntervalSeconds(bpm, bpi) * sampleRate;
  if (samples >= INT_MAX) return INT_MAX;
  const int length = static_cast<int>(samples);
  return length < 1 ? 1 : length;
}

}  // namespace engine
