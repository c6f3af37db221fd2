#pragma once
// zarvel-server's command line: one table of options, read into the
// settings and printed as --help.
#include <string>

#include "server/serverconfig.h"

namespace server {

struct ServerCommandLine {
  ServerConfig config;
  std::string hashUser;  // --hash-user: print this user's line instead of hosting
  bool admin = false;    // with --hash-user
  bool help = false;
};

// Reads argv[1] to argv[argc - 1] in order, a --config file where it stands
// (so that options after it win). 0, or 2 with *error for the user.
int ParseServerCommandLine(int argc, char* const* argv, ServerCommandLine* out, std::string* error);

// The --help text.
std::string ServerUsage();

// One line from standard input; on a terminal with a prompt and without echo.
std::string ReadPasswordLine();

}  // namespace server
