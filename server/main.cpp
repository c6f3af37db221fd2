// zarvel-server: hosts a jam.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "server/jamserver.h"
#include "server/serveroptions.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// A round reads every client that has sent something, then hands each
// recipient what it got. Rounds at least this far apart let a recipient's
// queue gather the chunks of many senders, which then leave in one large
// gathered send instead of a small one each: most of a send's cost is the
// call, not the bytes. An interval lasts seconds, so a delay this short
// means nothing to a listener. A client with a burst of messages, or one
// whose socket takes less in a round than it is sent, is served again at
// once: a flood arrives at the rate limit as it was sent, and a socket with
// a small buffer is not held to a buffer's worth per round.
constexpr int64_t kRoundMicros = 10000;

// Every connection is a descriptor, and many systems start a process with a
// soft limit of 1024 under a far higher hard one. Returns what to log.
std::string RaiseFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) < 0 || files.rlim_cur >= files.rlim_max) return "";
  const unsigned long long was = files.rlim_cur;
  files.rlim_cur = files.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &files) < 0)
    return "cannot raise the file descriptor limit from " + std::to_string(was) + ": " + std::strerror(errno);
  return "file descriptor limit raised from " + std::to_string(was) + " to " +
         std::to_string(static_cast<unsigned long long>(files.rlim_cur));
}
}  // namespace

int main(int argc, char** argv) {
  server::ServerCommandLine line;
  std::string error;
  if (server::ParseServerCommandLine(argc, argv, &line, &error) != 0) {
    std::fprintf(stderr, "zarvel-server: %s\n%s", error.c_str(), server::ServerUsage().c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(server::ServerUsage().c_str(), stdout);
    return 0;
  }
  if (!line.hashUser.empty()) {
    if (!server::IsValidUserName(line.hashUser)) {
      std::fprintf(stderr, "zarvel-server: a user name is 1-64 bytes without blanks or ':'\n");
      return 2;
    }
    const std::string password = server::ReadPasswordLine();
    if (password.empty()) {
      std::fprintf(stderr, "zarvel-server: the password must not be empty\n");
      return 2;
    }
    std::printf("%s\n", server::MakeUserLine(line.hashUser, password, line.admin).c_str());
    return 0;
  }

  server::ServerConfig& config = line.config;
  if (server::FinishServerConfig(&config, &error) < 0) {
    std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
    return 2;
  }
  server::UserDb users;
  if (!config.usersFile.empty() && users.Load(config.usersFile.c_str(), &error) < 0) {
    std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
    return 2;
  }
  const std::string raised = RaiseFileLimit();
  server::JamServer jam(config, users);
  if (jam.Listen(&error) < 0) {
    std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
    return 1;
  }
  if (!raised.empty()) server::ServerLog("%s", raised.c_str());
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  while (!g_stop) {
    const int64_t began = platform::MonotonicMicros();
    jam.RunOnce(20);
    const int64_t left = began + kRoundMicros - platform::MonotonicMicros();
    if (left > 0 && !jam.CatchingUp()) ::usleep(static_cast<useconds_t>(left));
  }
  server::ServerLog("stopping: %llu streams relayed (%llu bytes), %llu clients dropped, %d connections open",
                    static_cast<unsigned long long>(jam.RelayedStreams()), static_cast<unsigned long long>(jam.RelayedBytes()),
                    static_cast<unsigned long long>(jam.DroppedClients()), jam.ConnectionCount());
  const server::JamServer::IoCounts io = jam.GetIoCounts();
  server::ServerLog("socket calls: %llu recv (%llu found nothing), %llu send",
                    static_cast<unsigned long long>(io.recvCalls), static_cast<unsigned long long>(io.emptyRecvCalls),
                    static_cast<unsigned long long>(io.sendCalls));
  return 0;
}
