#include "platform/console.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {
HANDLE g_input = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;
void (*g_onStop)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_onStop) g_onStop();
      return TRUE;
    default:
      return FALSE;
  }
}

// A process without a console of its own (started with pipes, or as a
// service) never sees a console event; it is asked through an event named
// after its process id instead, which only the same user's processes reach.
std::wstring StopEventName(DWORD pid) { return L"Local\\zarvel-stop-" + std::to_wstring(pid); }

DWORD WINAPI WaitForStopEvent(void* event) {
  if (WaitForSingleObject(static_cast<HANDLE>(event), INFINITE) == WAIT_OBJECT_0 && g_onStop) g_onStop();
  return 0;
}
}  // namespace

bool HideInputEcho() {
  g_input = GetStdHandle(STD_INPUT_HANDLE);
  if (g_input == INVALID_HANDLE_VALUE || !GetConsoleMode(g_input, &g_savedMode)) return false;
  return SetConsoleMode(g_input, g_savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

void RestoreInputEcho() {
  if (g_input != INVALID_HANDLE_VALUE) SetConsoleMode(g_input, g_savedMode);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void InstallStopHandler(void (*onStop)()) {
  g_onStop = onStop;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, StopEventName(GetCurrentProcessId()).c_str());
  if (event) {
    HANDLE thread = CreateThread(nullptr, 0, WaitForStopEvent, event, 0, nullptr);
    if (thread) CloseHandle(thread);
  }
}

int WatchStopRequests() { return -1; }

bool TakeStopRequests() { return false; }

std::string RaiseOpenFileLimit() { return ""; }

long OpenFileLimit() { return -1; }

bool RequestStop(int pid) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, StopEventName(static_cast<DWORD>(pid)).c_str());
  if (!event) return false;
  const bool set = SetEvent(event) != 0;
  CloseHandle(event);
  return set;
}

}  // namespace platform
