#pragma once
// The jam server the suites start: the one built here, or the command that
// ZARVEL_TEST_SERVER gives, its words separated by blanks (a program, or a
// program and what it runs, as "wine .../zarvel-server.exe"), so that the
// same tests run against another build of it.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> TestServerCommand() {
  std::vector<std::string> words;
  const char* given = std::getenv("ZARVEL_TEST_SERVER");
  std::istringstream in(given ? given : "");
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) words.push_back(std::string(ZARVEL_BINARY_DIR) + "/server/zarvel-server");
  return words;
}

// The same command as one line for a shell.
inline std::string TestServerCommandLine() {
  std::string line;
  for (const std::string& word : TestServerCommand()) line += (line.empty() ? "" : " ") + word;
  return line;
}

}  // namespace testsupport
