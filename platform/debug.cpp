/*
 * Passes printf-style debug text on as a va_list, if an environment variable enables it.
 */
#include "platform/debug.h"

#include <cstdarg>
#include <cstdlib>

#include "platform/debug_system.h"

namespace platform {

bool DebugOutputEnabled() {
  // Looked up at the first call only; later changes to the environment have no effect.
  static const bool enabled = std::getenv("ZARVEL_DEBUG") != nullptr;
  return enabled;
}

void DebugOutput(const char* format, ...) {
  if (!DebugOutputEnabled()) return;
  va_list args;
  va_start(args, format);
  WriteDebugOutput(format, args);
  va_end(args);
}

}  // namespace platform
