#include "platform/program.h"

#include <windows.h>

#include "platform/widetext_win.h"

namespace platform {

// As CreateProcess looks for a name without a folder: the program's folder,
// the current one, the system's, then the PATH.
bool ProgramOnPath(const std::string& name) {
  wchar_t found[MAX_PATH];
  return SearchPathW(nullptr, WideFromUtf8(name).c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
}

int RunProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::wstring command;
  for (const std::string& word : argv) command += (command.empty() ? L"" : L" ") + CommandLineWord(WideFromUtf8(word));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return -1;
  CloseHandle(pi.hThread);
  DWORD code = 0;
  const bool ended = WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

}  // namespace platform
