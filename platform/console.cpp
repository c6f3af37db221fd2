#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {
namespace {
termios g_savedTerminal{};
void (*g_onStop)() = nullptr;

void OnSignal(int) {
  if (g_onStop) g_onStop();
}

// The self-pipe of WatchStopRequests: the handler only writes a byte, which
// is safe in a signal handler; the loop reads it.
int g_stopPipe[2] = {-1, -1};

void OnStopRequest(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request: nothing is lost.
  (void)!::write(g_stopPipe[1], &byte, 1);
  errno = saved;
}
}  // namespace

int WatchStopRequests() {
  if (g_stopPipe[0] >= 0) return g_stopPipe[0];
  if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_stopPipe[0] = g_stopPipe[1] = -1;
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopRequest;
  sigemptyset(&action.sa_mask);
  // The loop's own calls go on where the signal interrupted them.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return g_stopPipe[0];
}

bool TakeStopRequests() {
  char bytes[64];
  bool came = false;
  while (g_stopPipe[0] >= 0 && ::read(g_stopPipe[0], bytes, sizeof bytes) > 0) came = true;
  return came;
}

bool HideInputEcho() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return false;
  termios quiet = g_savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  return true;
}

void RestoreInputEcho() { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void InstallStopHandler(void (*onStop)()) {
  g_onStop = onStop;
  // Restarting the system calls keeps a stop request from failing a file
  // write under way; the program sees the request at its next turn.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

std::string RaiseOpenFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) < 0 || files.rlim_cur >= files.rlim_max) return "";
  const unsigned long long was = files.rlim_cur;
  files.rlim_cur = files.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &files) < 0)
    return "cannot raise the file descriptor limit from " + std::to_string(was) + ": " + std::strerror(errno);
  return "file descriptor limit raised from " + std::to_string(was) + " to " +
         std::to_string(static_cast<unsigned long long>(files.rlim_cur));
}

long OpenFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<long>(std::min<rlim_t>(files.rlim_cur, LONG_MAX));
}

bool RequestStop(int pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0; }

}  // namespace platform
