// Scheduling requests for the calling thread, each made on a thread of its
// own so the test runner's thread stays as it was.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "platform/thread.h"

namespace {

pid_t Tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The slice the kernel holds for the calling thread, in ns (0 on kernels
// without custom slices).
uint64_t SliceNanos() {
  struct {
    uint32_t size, policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
    uint32_t utilMin, utilMax;
  } attr{};
  if (syscall(SYS_sched_getattr, Tid(), &attr, static_cast<unsigned>(sizeof attr), 0u) != 0) return UINT64_MAX;
  return attr.runtime;
}

TEST(ShortTimeSlices, KeepTheThreadAtItsPriority) {
  std::thread([] {
    // A nice value of its own, which the request must not reset.
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(Tid()), 7), 0);
    EXPECT_TRUE(platform::RequestShortTimeSlices());
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(Tid())), 7);
    const uint64_t slice = SliceNanos();
    EXPECT_TRUE(slice == 100000 || slice == 0) << slice;
  }).join();
}

TEST(ShortTimeSlices, AreNotAskedForARealTimeThread) {
  std::thread([] {
    sched_param param{};
    param.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) GTEST_SKIP() << "no real-time scheduling here";
    EXPECT_FALSE(platform::RequestShortTimeSlices());
    EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO) << "left real-time";
  }).join();
}

}  // namespace
