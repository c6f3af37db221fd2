#pragma once
// The engine's place in a real-time run: a callback that notes when each
// block came and how many frames it had, into storage fixed before the run
// (the device thread must not wait on the test).
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

struct PacedBlock {
  int64_t micros;
  int frames, inputChannels, outputChannels, sampleRate;
  float* input0;
  float* input1;
  float* output0;
};

class PacingRecorder {
 public:
  static constexpr int kCapacity = 8192;
  static PacingRecorder& Get() {
    static PacingRecorder r;
    return r;
  }
  // Passes input 0 through to both outputs, doubled, so that a listener
  // downstream can tell the callback's output from silence.
  static void Callback(float** in, int nin, float** out, int nout, int frames, int rate) {
    for (int c = 0; c < nout; ++c)
      for (int i = 0; i < frames; ++i) out[c][i] = nin > 0 ? 2.0f * in[0][i] : 0.0f;
    PacingRecorder& r = Get();
    const int n = r.m_count.load(std::memory_order_relaxed);
    if (n >= kCapacity) return;
    r.m_blocks[n] = {platform::MonotonicMicros(), frames, nin, nout, rate, nin > 0 ? in[0] : nullptr,
                     nin > 1 ? in[1] : nullptr, nout > 0 ? out[0] : nullptr};
    r.m_count.store(n + 1, std::memory_order_release);
  }
  void Clear() { m_count.store(0); }
  int Count() const { return m_count.load(std::memory_order_acquire); }
  const PacedBlock& Block(int i) const { return m_blocks[i]; }

  // Frames per second from the first block after warmupMicros to the last
  // one; 0 when the blocks span less than spanMicros.
  double FramesPerSecond(int64_t warmupMicros, int64_t spanMicros) const {
    const int n = Count();
    if (n < 2) return 0;
    int first = 0;
    while (first < n - 1 && m_blocks[first].micros - m_blocks[0].micros < warmupMicros) ++first;
    const int64_t span = m_blocks[n - 1].micros - m_blocks[first].micros;
    if (span < spanMicros) return 0;
    int64_t frames = 0;
    for (int i = first + 1; i < n; ++i) frames += m_blocks[i].frames;
    return static_cast<double>(frames) * 1e6 / static_cast<double>(span);
  }

 private:
  PacedBlock m_blocks[kCapacity];
  std::atomic<int> m_count{0};
};
