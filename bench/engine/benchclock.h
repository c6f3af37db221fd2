#pragma once
// The device the engine benchmark imitates and the clocks it reads: 48000 Hz
// in 256-frame blocks, a server at 120 BPM and 16 BPI (8 s intervals, a whole
// number of blocks, so every interval begins at the start of a block), CPU
// time per thread and per process, and the block deadlines of a device.
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace enginebench {

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr int kBpm = 120;
constexpr int kBpi = 16;
constexpr int kIntervalFrames = kBpi * 60 / kBpm * kRate;
constexpr int kBlocksPerInterval = kIntervalFrames / kBlock;
static_assert(kIntervalFrames % kBlock == 0, "intervals begin at a block start");
// Intervals one repetition measures: a boundary's set-up and the decoding
// thread's rhythm vary from one interval to the next.
constexpr int kMeasuredIntervals = 4;
constexpr double kBlockSeconds = static_cast<double>(kBlock) / kRate;
// The remote musician's client: one mono channel at 64 kbps.
constexpr int kStreamKbps = 64;
// More channels than one user may have come from a second user.
constexpr int kChannelsPerUser = 32;

inline double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
inline double ThreadCpu() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
inline double ProcessCpu() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

using Clock = std::chrono::steady_clock;

// Paced, each block waits for its deadline as on a device whose period is one
// block; a block that is late runs at once and the schedule does not slip.
// Unpaced, blocks follow each other back to back.
class BlockPacer {
 public:
  explicit BlockPacer(bool paced) : m_paced(paced), m_due(Clock::now()) {}
  // The device starts now: deadlines counted from before a wait would play
  // the blocks after it back to back.
  void Restart() { m_due = Clock::now(); }
  void Wait() {
    if (!m_paced) return;
    m_due += std::chrono::nanoseconds(1'000'000'000LL * kBlock / kRate);
    std::this_thread::sleep_until(m_due);
  }

 private:
  bool m_paced;
  Clock::time_point m_due;
};

}  // namespace enginebench
