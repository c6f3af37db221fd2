#pragma once
// Name look-ups that stay pending until the test lets them go (through the
// platform's look-up hook, every name answering 127.0.0.1), and a watchdog
// that lets them go by itself after a while, so that code which waits for a
// look-up in progress fails its test instead of hanging it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/socket.h"

namespace testsupport {

class HeldLookups {
 public:
  HeldLookups() {
    Release() = false;
    Started() = 0;
    Returned() = 0;
    platform::SetHostLookupForTest(&Lookup);
  }
  ~HeldLookups() {
    Release() = true;
    platform::SetHostLookupForTest(nullptr);
  }
  HeldLookups(const HeldLookups&) = delete;
  HeldLookups& operator=(const HeldLookups&) = delete;

  static std::atomic<bool>& Release() {
    static std::atomic<bool> release{false};
    return release;
  }
  // Look-ups that have begun, and those that have answered.
  static std::atomic<int>& Started() {
    static std::atomic<int> started{0};
    return started;
  }
  static std::atomic<int>& Returned() {
    static std::atomic<int> returned{0};
    return returned;
  }

 private:
  static uint32_t Lookup(const char*) {
    Started()++;
    while (!Release().load()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    Returned()++;
    return 0x0100007Fu;
  }
};

// Lets the held look-ups go once `done` is set, or by itself after some
// seconds; Fired() tells whether it had to.
class LookupWatchdog {
 public:
  explicit LookupWatchdog(const std::atomic<bool>& done)
      : m_thread([&done, this] {
          for (int i = 0; i < 500 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(10000));
          if (!done.load()) m_fired = true;
          HeldLookups::Release() = true;
        }) {}
  ~LookupWatchdog() {
    if (m_thread.joinable()) m_thread.join();
  }
  LookupWatchdog(const LookupWatchdog&) = delete;
  LookupWatchdog& operator=(const LookupWatchdog&) = delete;
  bool Fired() {
    if (m_thread.joinable()) m_thread.join();
    return m_fired;
  }

 private:
  std::atomic<bool> m_fired{false};
  std::thread m_thread;
};

}  // namespace testsupport
