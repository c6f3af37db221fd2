#pragma once
// zarvel-cli as a real process, run to its end: its exit status, everything
// it wrote (standard output and error together) and its peak resident size.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace clitest {

inline const std::string kCli = std::string(ZARVEL_BINARY_DIR) + "/tools/zarvel-cli";

struct CliRun {
  int exitCode = -1;  // 128 + signal when killed; -1 when it outlived the time-out
  std::string output;
  long maxRssKb = 0;
};

// Runs zarvel-cli with args; a run still going after timeoutMs is killed and
// reported with exit code -1, so a hang fails the test instead of stalling it.
inline CliRun RunCliToEnd(const std::vector<std::string>& args, int timeoutMs) {
  CliRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) < 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    std::vector<char*> argv{const_cast<char*>(kCli.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    run.output.append(buf, static_cast<size_t>(n));
  }
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ::close(out[0]);
  run.maxRssKb = usage.ru_maxrss;
  if (!timedOut) run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace clitest
