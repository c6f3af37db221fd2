#include <windows.h>
#include <shellapi.h>

#include "platform/cmdline.h"
#include "platform/widetext_win.h"

namespace platform {

std::vector<std::string> ProgramArguments(int count, char** args) {
  int wideCount = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  if (!wide) return std::vector<std::string>(args, args + count);
  std::vector<std::string> arguments;
  for (int i = 0; i < wideCount; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace platform
