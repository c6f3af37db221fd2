// zarvel-server: hosts a jam.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "server/jamserver.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

const char kUsage[] =
    "usage: zarvel-server [--config FILE] [--port N] [--bind ADDR] [--bpm N] [--bpi N]\n"
    "                     [--keepalive S] [--max-users N] [--max-channels N] [--license FILE]\n"
    "                     [--topic TEXT] [--topic-by admins|everyone] [--users FILE]\n"
    "                     [--anonymous yes|no]\n"
    "       zarvel-server --hash-user NAME [--admin]   (reads the password from standard input)\n"
    "\n"
    "Hosts a jam on TCP port 2049 (all IPv4 interfaces) unless told otherwise. The ini file takes\n"
    "the same settings as lines 'key = value': port, bind, bpm, bpi, keepalive, max_users,\n"
    "max_channels, license_file, topic, topic_by, allow_anonymous, users_file. Options after\n"
    "--config win. topic_by says who may set the topic: admins, or everyone (the default).\n"
    "The users file has one line per user: NAME SHA1HEX admin|user (see --hash-user).\n";

// One line from standard input; on a terminal with a prompt and without echo.
std::string ReadPassword() {
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fputs("Password: ", stderr);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace

int main(int argc, char** argv) {
  server::ServerConfig config;
  std::string error;
  std::string hashUser;
  bool admin = false;
  static const struct {
    const char* option;
    const char* key;
  } kOptions[] = {{"--port", "port"},           {"--bind", "bind"},
                  {"--bpm", "bpm"},             {"--bpi", "bpi"},
                  {"--keepalive", "keepalive"}, {"--max-users", "max_users"},
                  {"--max-channels", "max_channels"}, {"--license", "license_file"},
                  {"--topic", "topic"},         {"--topic-by", "topic_by"},
                  {"--users", "users_file"},
                  {"--anonymous", "allow_anonymous"}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--admin") {
      admin = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "zarvel-server: %s needs a value\n%s", arg.c_str(), kUsage);
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--config") {
      if (server::LoadServerConfigFile(value.c_str(), &config, &error) < 0) {
        std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
        return 2;
      }
      continue;
    }
    if (arg == "--hash-user") {
      hashUser = value;
      continue;
    }
    bool known = false;
    for (const auto& o : kOptions) {
      if (arg != o.option) continue;
      known = true;
      if (server::ApplyServerSetting(o.key, value, &config, &error) < 0) {
        std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
        return 2;
      }
    }
    if (!known) {
      std::fprintf(stderr, "zarvel-server: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }

  if (!hashUser.empty()) {
    if (!server::IsValidUserName(hashUser)) {
      std::fprintf(stderr, "zarvel-server: a user name is 1-64 bytes without blanks or ':'\n");
      return 2;
    }
    const std::string password = ReadPassword();
    if (password.empty()) {
      std::fprintf(stderr, "zarvel-server: the password must not be empty\n");
      return 2;
    }
    std::printf("%s\n", server::MakeUserLine(hashUser, password, admin).c_str());
    return 0;
  }

  if (server::FinishServerConfig(&config, &error) < 0) {
    std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
    return 2;
  }
  server::UserDb users;
  if (!config.usersFile.empty() && users.Load(config.usersFile.c_str(), &error) < 0) {
    std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
    return 2;
  }
  server::JamServer jam(config, users);
  if (jam.Listen(&error) < 0) {
    std::fprintf(stderr, "zarvel-server: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  while (!g_stop) jam.RunOnce(20);
  server::ServerLog("stopping: %llu streams relayed (%llu bytes), %llu clients dropped, %d connections open",
                    static_cast<unsigned long long>(jam.RelayedStreams()), static_cast<unsigned long long>(jam.RelayedBytes()),
                    static_cast<unsigned long long>(jam.DroppedClients()), jam.ConnectionCount());
  const server::JamServer::IoCounts io = jam.GetIoCounts();
  server::ServerLog("socket calls: %llu recv (%llu found nothing), %llu send",
                    static_cast<unsigned long long>(io.recvCalls), static_cast<unsigned long long>(io.emptyRecvCalls),
                    static_cast<unsigned long long>(io.sendCalls));
  return 0;
}
