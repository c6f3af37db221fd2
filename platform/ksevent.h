#pragma once
// Events as the kernel-streaming packets use them: manual-reset, waited for
// singly or as a set of which any one ends the wait.
#include <cstdint>

namespace platform {

class KsEvent;
int WaitForEvents(KsEvent* const* events, int count, uint32_t timeoutMs);

class KsEvent {
 public:
  explicit KsEvent(bool signalled = false) : m_signalled(signalled) {}
  KsEvent(const KsEvent&) = delete;
  KsEvent& operator=(const KsEvent&) = delete;
  void Set();
  void Reset();
  bool IsSet() const;

 private:
  friend int WaitForEvents(KsEvent* const* events, int count, uint32_t timeoutMs);
  bool m_signalled;  // guarded by the process-wide event lock
};

constexpr uint32_t kKsInfinite = 0xFFFFFFFFu;
enum : int { kKsWaitTimeout = -1, kKsWaitFailed = -2 };

// Waits until one of the count events is set or timeoutMs (kKsInfinite:
// never) has passed. Returns the lowest index among the set events,
// kKsWaitTimeout, or kKsWaitFailed for no events or a null one.
int WaitForEvents(KsEvent* const* events, int count, uint32_t timeoutMs);

}  // namespace platform
