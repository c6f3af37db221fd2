/*
 * Starts and joins threads, times contended locks and asks Linux for scheduling changes. Failures
 * to create a thread arrive as exceptions and leave as false.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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
  // Loaded once, so that a change of observer during the wait cannot leave a null pointer to call.
  const LockWaitObserver observer = g_lockWaitObserver.load(std::memory_order_relaxed);
  if (!observer) {
    mutex.lock();
    return;
  }
  if (mutex.try_lock()) {
    observer(0);
    return;
  }
  const int64_t start = SteadyNanos();
  mutex.lock();
  observer(SteadyNanos() - start);
}

bool Thread::Start(std::function<void()> body) {
  // Assigning to a std::thread that is still joinable ends the process, so an earlier body is
  // waited for first.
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

namespace {
// The kernel's sched_attr (linux/sched/types.h, which clashes with <sched.h>).
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;  // for normal threads: the slice asked for, in ns
  uint64_t deadline;
  uint64_t period;
  uint32_t utilMin;
  uint32_t utilMax;
};
}  // namespace

bool RequestShortTimeSlices() {
  if (sched_getscheduler(0) != SCHED_OTHER) return false;
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  // -1 is a valid nice value, so only errno can tell an error from a result.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
  if (errno != 0) return false;
  SchedAttr attr{};
  // The size tells the kernel which version of the structure it is given.
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  // The call sets the nice value too, so the current one is passed back to keep it.
  attr.nice = nice;
  attr.runtime = 100000;
  return syscall(SYS_sched_setattr, self, &attr, 0u) == 0;
}

bool RaiseCurrentThreadPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace platform
