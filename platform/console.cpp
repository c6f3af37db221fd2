#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {
termios g_savedTerminal{};
void (*g_onStop)() = nullptr;

void OnSignal(int) {
  if (g_onStop) g_onStop();
}
}  // namespace

bool HideInputEcho() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return false;
  termios quiet = g_savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  return true;
}

void RestoreInputEcho() { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal); }

void InstallStopHandler(void (*onStop)()) {
  g_onStop = onStop;
  ::signal(SIGINT, OnSignal);
  ::signal(SIGTERM, OnSignal);
  ::signal(SIGPIPE, SIG_IGN);
}

bool RequestStop(int pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0; }

}  // namespace platform
