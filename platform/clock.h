#pragma once
// Time sources of the whole program. Network clocks (keepalive, time-outs,
// resolver cache ages) count whole calendar seconds through NowSeconds(), which
// a test may replace so that time-outs are exercised without sleeping.
#include <cstdint>
#include <ctime>

namespace platform {

using SecondsSource = int64_t (*)();

// Calendar seconds, or the test's source when one is set.
int64_t NowSeconds();
// nullptr restores the real calendar clock.
void SetSecondsSource(SecondsSource source);

// Real calendar time in seconds (time()), never replaced.
int64_t CalendarSeconds();
// The local time of day and date of calendar seconds; false when the system
// cannot tell. Safe from any thread.
bool LocalCalendarTime(int64_t seconds, std::tm* out);
// Milliseconds of a monotonic clock, wrapping at 2^32 like a tick counter.
uint32_t TickCountMs();
// Monotonic time in microseconds, for measuring intervals inside a process.
int64_t MonotonicMicros();
// Sleeps until MonotonicMicros() reads at least micros (at once when it
// already does); interruptions by signals are slept through.
void SleepUntilMonotonicMicros(int64_t micros);

}  // namespace platform
