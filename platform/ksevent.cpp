#include "platform/ksevent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// One lock and one wake-up for all events: a waiter on several events then
// needs no registration with each of them, and there are only a few dozen
// events in a process, signalled a few hundred times a second.
std::mutex& EventLock() {
  static std::mutex lock;
  return lock;
}
std::condition_variable& EventWake() {
  static std::condition_variable wake;
  return wake;
}

}  // namespace

void KsEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(EventLock());
    m_signalled = true;
  }
  EventWake().notify_all();
}

void KsEvent::Reset() {
  std::lock_guard<std::mutex> lock(EventLock());
  m_signalled = false;
}

bool KsEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(EventLock());
  return m_signalled;
}

int WaitForEvents(KsEvent* const* events, int count, uint32_t timeoutMs) {
  if (!events || count < 1) return kKsWaitFailed;
  for (int i = 0; i < count; ++i)
    if (!events[i]) return kKsWaitFailed;
  int found = kKsWaitTimeout;
  auto anySet = [&] {
    for (int i = 0; i < count; ++i)
      if (events[i]->m_signalled) return found = i, true;
    return false;
  };
  std::unique_lock<std::mutex> lock(EventLock());
  if (timeoutMs == kKsInfinite) {
    EventWake().wait(lock, anySet);
  } else {
    EventWake().wait_for(lock, std::chrono::milliseconds(timeoutMs), anySet);
  }
  return found;
}

}  // namespace platform
