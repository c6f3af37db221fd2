#pragma once
// The programs the suites start: the ones built here, or the commands that
// the environment gives, their words separated by blanks (a program, or a
// program and what it runs, as "wine .../zarvel-server.exe"), so that the
// same tests run against another build of them.
//   ZARVEL_TEST_SERVER  the jam server, wherever a suite starts one
//   ZARVEL_TEST_CLI     the headless client of the jams' second player, and
//                       the Windows one that the jams on wine's sound device
//                       need (they are skipped without it)
//   ZARVEL_TEST_DESKTOP the Windows desktop client with its scripted user
//                       (desktop-user.exe), for the desktop jams on wine's
//                       sound device (skipped without it)
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The words of the command in variable, or builtHere (a path below the
// build folder; none when nullptr) when it is unset or blank.
inline std::vector<std::string> TestProgramCommand(const char* variable, const char* builtHere) {
  std::vector<std::string> words;
  const char* given = std::getenv(variable);
  std::istringstream in(given ? given : "");
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty() && builtHere) words.push_back(std::string(ZARVEL_BINARY_DIR) + "/" + builtHere);
  return words;
}

inline std::vector<std::string> TestServerCommand() { return TestProgramCommand("ZARVEL_TEST_SERVER", "server/zarvel-server"); }
inline std::vector<std::string> TestCliCommand() { return TestProgramCommand("ZARVEL_TEST_CLI", "tools/zarvel-cli"); }

// A command as one line for a shell.
inline std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

}  // namespace testsupport
