/*
 * Adjusts how Linux schedules the calling thread, either with shorter slices at normal priority or
 * with SCHED_FIFO at its highest priority.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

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
  // -1 is a valid nice value, so only errno, cleared beforehand, can tell it from a failure.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
  if (errno != 0) return false;
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  // sched_setattr sets the nice value along with the slice, so the current one is passed back; 0
  // would reset it.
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
