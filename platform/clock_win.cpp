#include "platform/clock.h"

#include <windows.h>

namespace platform {
namespace {

int64_t CounterFrequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  return frequency;
}

}  // namespace

bool LocalCalendarTime(int64_t seconds, std::tm* out) {
  const __time64_t t = seconds;
  return _localtime64_s(out, &t) == 0;
}

uint32_t TickCountMs() { return static_cast<uint32_t>(GetTickCount64()); }

int64_t MonotonicMicros() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const int64_t f = CounterFrequency();
  // Split so that the product cannot overflow for any uptime.
  return now.QuadPart / f * 1000000 + now.QuadPart % f * 1000000 / f;
}

void SleepUntilMonotonicMicros(int64_t micros) {
  if (micros <= 0) return;
  // A waitable timer for the bulk of the wait; Sleep's granularity of the
  // system tick would overshoot a short period by far.
  static thread_local HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  for (;;) {
    const int64_t left = micros - MonotonicMicros();
    if (left <= 0) return;
    if (timer) {
      LARGE_INTEGER due;
      due.QuadPart = -left * 10;  // relative, in units of 100 ns
      if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) && WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
        continue;
    }
    Sleep(static_cast<DWORD>(left / 1000 > 0 ? left / 1000 : 0));
  }
}

}  // namespace platform
