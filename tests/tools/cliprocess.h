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

// Ceilings the child runs under, 0 for none: its files' size (a write past
// it ends the child with SIGXFSZ) and its address space (allocations past it
// fail). The sanitizers' own reservations are far larger than any sane
// ceiling, so under them the memory one is not set.
struct CliLimits {
  long fileBytes = 0;
  long memoryBytes = 0;
};

struct CliRun {
  int exitCode = -1;  // 128 + signal when killed; -1 when it outlived the time-out
  std::string output;
  long maxRssKb = 0;
};

// Runs zarvel-cli with args; a run still going after timeoutMs is killed and
// reported with exit code -1, so a hang fails the test instead of stalling it.
inline CliRun RunCliToEnd(const std::vector<std::string>& args, int timeoutMs, const CliLimits& limits = {}) {
  CliRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) < 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    if (limits.fileBytes > 0) {
      const rlimit r{static_cast<rlim_t>(limits.fileBytes), static_cast<rlim_t>(limits.fileBytes)};
      ::setrlimit(RLIMIT_FSIZE, &r);
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (limits.memoryBytes > 0) {
      const rlimit r{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
      ::setrlimit(RLIMIT_AS, &r);
    }
#endif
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
