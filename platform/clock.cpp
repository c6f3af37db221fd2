/*
 * Serves calendar seconds through a replaceable function pointer held in an atomic.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {
std::atomic<SecondsSource> g_secondsSource{nullptr};
}

int64_t NowSeconds() {
  // Loaded once into a local, so a concurrent reset to nullptr cannot fall between the check and
  // the call.
  SecondsSource source = g_secondsSource.load(std::memory_order_acquire);
  return source ? source() : CalendarSeconds();
}

void SetSecondsSource(SecondsSource source) { g_secondsSource.store(source, std::memory_order_release); }

int64_t CalendarSeconds() { return static_cast<int64_t>(::time(nullptr)); }

}  // namespace platform
