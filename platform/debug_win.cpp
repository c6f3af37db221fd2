#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/debug_system.h"
#include "platform/widetext_win.h"

namespace platform {

// Where Windows programs' traces go (a debugger, or a tool that listens for
// them), and on standard error as on Linux, for a console and for tests.
void WriteDebugOutput(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  OutputDebugStringW(WideFromUtf8(text).c_str());
  std::fputs(text.c_str(), stderr);
}

}  // namespace platform
