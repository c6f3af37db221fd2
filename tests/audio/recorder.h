#pragma once
// A callback that keeps what every block gave it and copies its inputs to its
// outputs, so that what is played shows what the callback saw. The callback
// is a plain function, so the recorder it writes to is process-wide.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

struct RecordedBlock {
  int inputChannels, outputChannels, frames, sampleRate;
  float* input0;
  float* output0;
};

class BlockRecorder {
 public:
  static BlockRecorder& Get() {
    static BlockRecorder r;
    return r;
  }
  static void Callback(float** in, int nin, float** out, int nout, int frames, int rate) {
    for (int c = 0; c < nout; ++c)
      for (int i = 0; i < frames; ++i) out[c][i] = c < nin ? in[c][i] : 0.0f;
    Get().Add({nin, nout, frames, rate, nin > 0 ? in[0] : nullptr, nout > 0 ? out[0] : nullptr});
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_blocks.clear();
  }
  // Waits (at most 5 s, a guard against a hang) until count blocks came.
  std::vector<RecordedBlock> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_blocks.size() >= count; });
    return m_blocks;
  }

 private:
  void Add(const RecordedBlock& b) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_blocks.push_back(b);
    }
    m_changed.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<RecordedBlock> m_blocks;
};
