#pragma once
// Network time in whole seconds that only the test moves: while a FakeClock
// exists, platform::NowSeconds() answers with it, so that keepalives,
// time-outs and cache ages are exercised without sleeping.
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace testsupport {

class FakeClock {
 public:
  static constexpr int64_t kStart = 1'000'000;
  FakeClock() {
    Set(kStart);
    platform::SetSecondsSource(&FakeClock::Now);
  }
  ~FakeClock() { platform::SetSecondsSource(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  static void Set(int64_t seconds) { Seconds().store(seconds); }
  static void Advance(int64_t seconds) { Seconds().fetch_add(seconds); }
  static int64_t Now() { return Seconds().load(); }

 private:
  static std::atomic<int64_t>& Seconds() {
    static std::atomic<int64_t> seconds{kStart};
    return seconds;
  }
};

}  // namespace testsupport
