#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {

bool ChildProcess::Start(const std::vector<std::string>& argv, bool mergeStdout) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) < 0) return false;
  m_pid = ::fork();
  if (m_pid < 0) return false;
  if (m_pid == 0) {
    // A test that dies (a sanitizer abort, a time-out) takes its peer along,
    // and a peer's own output never holds the test runner's pipe open.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const rlimit files{static_cast<rlim_t>(m_fileLimitSoft), static_cast<rlim_t>(m_fileLimitHard)};
    if (m_limitFiles && ::setrlimit(RLIMIT_NOFILE, &files) < 0) ::_exit(126);
    ::dup2(err[1], 2);
    if (mergeStdout) {
      ::dup2(err[1], 1);
    } else {
      const int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(err[1]);
  m_err = err[0];
  return true;
}

std::string ChildProcess::ReadErrLine(int timeoutMs) {
  for (std::string line;;) {
    if (TakeLine(&line)) return line;
    pollfd p{m_err, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return "";
    char buf[4096];
    const ssize_t n = ::read(m_err, buf, sizeof buf);
    if (n <= 0) return "";
    m_buffer.append(buf, static_cast<size_t>(n));
  }
}

int ChildProcess::Wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_pid = -1;
      while (!ReadErrLine(50).empty()) {
      }
      if (m_err >= 0) ::close(m_err);
      m_err = -1;
      // A process killed by a signal reports 128 + the signal, as a shell does.
      return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    // Once the pipe is at its end (the process is on its way out) the read
    // returns at once; the pause keeps this from spinning.
    if (ReadErrLine(20).empty()) ::usleep(5000);
  }
  Stop();
  return -1;
}

int ChildProcess::Stop() {
  if (m_pid <= 0) return -1;
  ::kill(m_pid, SIGTERM);
  // What it writes on its way out (an end-of-run summary) belongs to its
  // log, and a full pipe would keep it from ending.
  char buf[4096];
  for (pollfd p{m_err, POLLIN, 0}; m_err >= 0 && ::poll(&p, 1, 10000) > 0;) {
    const ssize_t n = ::read(m_err, buf, sizeof buf);
    if (n <= 0) break;
    m_buffer.append(buf, static_cast<size_t>(n));
  }
  m_log += m_buffer;
  m_buffer.clear();
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
  if (m_err >= 0) ::close(m_err);
  m_err = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
