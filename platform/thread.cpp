/*
 * Puts a thin layer over std::thread and std::mutex in which a thread that cannot be created
 * becomes a false result rather than an exception. The lock observer is one process-wide atomic
 * pointer.
 */
#include "platform/thread.h"

#include <chrono>
#include <system_error>

namespace platform {

namespace {
std::atomic<LockWaitObserver> g_lockWaitObserver{nullptr};

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void SetLockWaitObserver(LockWaitObserver observer) { g_lockWaitObserver.store(observer); }

AudioLockGuard::AudioLockGuard(Mutex& mutex) : m_mutex(mutex) {
  const LockWaitObserver observer = g_lockWaitObserver.load(std::memory_order_relaxed);
  if (!observer) {
    mutex.lock();
    return;
  }
  // A lock that was free reports exactly 0 without reading the clock; only a taken one is timed.
  if (mutex.try_lock()) {
    observer(0);
    return;
  }
  const int64_t start = SteadyNanos();
  mutex.lock();
  observer(SteadyNanos() - start);
}

bool Thread::Start(std::function<void()> body) {
  // Assigning to a std::thread that is still joinable would call std::terminate, so an earlier
  // thread is waited for first.
  Join();
  try {
    m_thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Thread::Join() {
  if (m_thread.joinable()) m_thread.join();
}

bool StartDetachedThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace platform
