/*
 * Wraps the POSIX clocks; ticks, microseconds and sleeps share CLOCK_MONOTONIC, so a
 * MonotonicMicros() reading plus an interval is a valid deadline.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

bool LocalCalendarTime(int64_t seconds, std::tm* out) {
  const time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

uint32_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Computed in 64 bits, then cut: 4294968 s makes 4294968000 ms, returned as 704.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntilMonotonicMicros(int64_t micros) {
  if (micros <= 0) return;
  timespec until{};
  until.tv_sec = static_cast<time_t>(micros / 1000000);
  until.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
  // The deadline is absolute, so retrying after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace platform
