#pragma once
// Small per-sample loops of the audio thread. Running maxima are kept eight
// at a time: one chain of comparisons would bound the loop by its latency,
// eight independent ones let it run at the speed of its loads.
#include <cmath>

namespace engine {

// Calls each(i, x[i]) for the n samples in order and returns their largest
// magnitude, so that a loop that reads the samples anyway measures them in
// the same pass.
template <typename Each>
inline float EachMeasured(const float* __restrict x, int n, Each each) {
  float m[8] = {};
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 8; ++k) {
      const float v = x[i + k];
      each(i + k, v);
      const float a = std::fabs(v);
      m[k] = a > m[k] ? a : m[k];
    }
  }
  for (; i < n; ++i) {
    const float v = x[i];
    each(i, v);
    const float a = std::fabs(v);
    m[0] = a > m[0] ? a : m[0];
  }
  float largest = 0.0f;
  for (float v : m) largest = v > largest ? v : largest;
  return largest;
}

inline float MaxAbs(const float* __restrict x, int n) {
  return EachMeasured(x, n, [](int, float) {});
}

// Scales a run in place; returns its largest magnitude after scaling.
inline float ScaleAndMeasure(float* __restrict out, int n, float gain) {
  for (int i = 0; i < n; ++i) out[i] *= gain;
  return MaxAbs(out, n);
}

// The one pan law of the engine: the side away from the pan is turned down
// linearly, the near side keeps the full gain.
inline void PanGains(float gain, float pan, float* left, float* right) {
  *left = *right = gain;
  if (pan > 0.0f) *left = gain * (1.0f - pan);
  if (pan < 0.0f) *right = gain * (1.0f + pan);
}

inline float Limit(float v) {
  v = v < -1.0f ? -1.0f : v;
  return v > 1.0f ? 1.0f : v;
}

inline float ClampPan(float pan) { return pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan); }
inline float ClampGain(float gain) { return gain < 0.0f ? 0.0f : (gain > 4.0f ? 4.0f : gain); }

// Adds gain × samples, limited to ±1, to out (the limit does not touch the
// meter, which the caller measures once for both sides).
inline void AddLimited(float* __restrict out, const float* __restrict samples, int frames, float gain) {
  for (int i = 0; i < frames; ++i) out[i] += Limit(gain * samples[i]);
}

// The usual remote stretch (a mono stream at the device rate onto two
// outputs) in one pass over its samples: both sides, and the largest
// magnitude for the meter.
inline float AddBothMeasured(float* __restrict out0, float* __restrict out1, const float* __restrict in, int frames,
                             float left, float right) {
  return EachMeasured(in, frames, [out0, out1, left, right](int i, float x) {
    out0[i] += Limit(x * left);
    out1[i] += Limit(x * right);
  });
}

}  // namespace engine
