#pragma once
// Threads and locks. The client's text asks for plain mutual-exclusion locks,
// worker threads that are started, polled and joined, and a highest-priority
// audio thread; these are the small shapes of those on std::thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

using Mutex = std::mutex;
using LockGuard = std::lock_guard<std::mutex>;

// Told how long one lock acquisition through AudioLockGuard waited, in
// nanoseconds (0 when the lock was free). Called on the thread that took the
// lock, with the lock held, so it must neither block nor allocate.
using LockWaitObserver = void (*)(int64_t waitedNanos);
// nullptr (the default) stops the reports.
void SetLockWaitObserver(LockWaitObserver observer);

// The guard for locks the audio thread shares with the GUI thread. It locks
// as LockGuard does; only while an observer is installed (a benchmark does)
// does it try the lock first and time the wait when it was taken, so that
// what the audio thread waits for can be measured without changing the locks.
class AudioLockGuard {
 public:
  explicit AudioLockGuard(Mutex& mutex);
  ~AudioLockGuard() { m_mutex.unlock(); }
  AudioLockGuard(const AudioLockGuard&) = delete;
  AudioLockGuard& operator=(const AudioLockGuard&) = delete;

 private:
  Mutex& m_mutex;
};

class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Returns false when no thread could be created.
  bool Start(std::function<void()> body);
  // Waits for the thread to end; does nothing when none was started.
  void Join();
  bool Started() const { return m_thread.joinable(); }

 private:
  std::thread m_thread;
};

// Starts a thread that nobody joins, for work that may block for longer than
// the one who started it may wait (a name look-up). It ends on its own;
// whatever it uses must stay alive until then, so it should hold that by
// shared ownership. Returns false when no thread could be created.
bool StartDetachedThread(std::function<void()> body);

// Asks for real-time scheduling (SCHED_FIFO; on Windows the time-critical
// priority) for the calling thread; returns false and leaves the thread as it
// is when the system does not allow it.
bool RaiseCurrentThreadPriority();

// For a thread at normal priority that sleeps most of the time and must run
// soon after it wakes: asks the scheduler for short time slices (the
// shortest it takes, 0.1 ms), which lets the thread preempt a busy neighbour
// when it wakes instead of queueing behind that neighbour's slice. The
// thread keeps its policy, its nice value and its share of the processor.
// False, with nothing changed, for a thread that is not at normal priority
// or on a kernel that refuses the request; a kernel too old to know of
// custom slices ignores it.
bool RequestShortTimeSlices();

}  // namespace platform
