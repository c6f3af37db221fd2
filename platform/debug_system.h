#pragma once
// Where the debugger output goes, one implementation per system (debug.cpp
// decides whether anything is written at all).
#include <cstdarg>

namespace platform {

void WriteDebugOutput(const char* format, va_list args);

}  // namespace platform
