/*
 * Formats debug text straight to stderr, consuming the caller's va_list.
 */
#include <cstdio>

#include "platform/debug_system.h"

namespace platform {

void WriteDebugOutput(const char* format, va_list args) { std::vfprintf(stderr, format, args); }

}  // namespace platform
