// zarvel-server: hosts a jam.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cmdline.h"
#include "platform/console.h"
#include "server/jamserver.h"
#include "server/serveroptions.h"

namespace {
// Lock-free, so a signal handler may set it as well as another thread.
std::atomic<bool> g_stop{false};
void OnStop() { g_stop = true; }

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
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  std::vector<char*> words = platform::ArgumentPointers(arguments);
  server::ServerCommandLine line;
  std::string error;
  if (server::ParseServerCommandLine(static_cast<int>(arguments.size()), words.data(), &line, &error) != 0) {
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
  const std::string raised = platform::RaiseOpenFileLimit();
  server::JamServer jam(config, users);
  if (jam.Listen(&error) < 0) {
    std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
    return 1;
  }
  if (!raised.empty()) server::ServerLog("%s", raised.c_str());
  platform::InstallStopHandler(OnStop);
  while (!g_stop) {
    const int64_t began = platform::MonotonicMicros();
    jam.RunOnce(20);
    if (!jam.CatchingUp()) platform::SleepUntilMonotonicMicros(began + kRoundMicros);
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
