#include "platform/environment.h"

#include <cstdlib>

#include "platform/widetext_win.h"

namespace platform {

// _wputenv_s keeps the C library's copy (getenv) and the process's own
// (what child processes inherit) the same; an empty value removes.
bool SetEnvironmentValue(const char* name, const char* value) {
  return _wputenv_s(WideFromUtf8(name).c_str(), WideFromUtf8(value ? value : "").c_str()) == 0;
}

}  // namespace platform
