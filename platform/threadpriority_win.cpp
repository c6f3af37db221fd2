#include "platform/thread.h"

#include <windows.h>

namespace platform {

bool RaiseCurrentThreadPriority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0; }

// Windows has no per-thread slice length to ask for; a woken thread at
// normal priority already gets a boost over a busy neighbour.
bool RequestShortTimeSlices() { return false; }

}  // namespace platform
