#include "platform/debug.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/widetext_win.h"

namespace platform {

bool DebugOutputEnabled() {
  static const bool enabled = std::getenv("ZARVEL_DEBUG") != nullptr;
  return enabled;
}

// Where Windows programs' traces go (a debugger, or a tool that listens for
// them), and on standard error as on Linux, for a console and for tests.
void DebugOutput(const char* format, ...) {
  if (!DebugOutputEnabled()) return;
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  OutputDebugStringW(WideFromUtf8(text).c_str());
  std::fputs(text.c_str(), stderr);
}

}  // namespace platform
