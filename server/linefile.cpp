/*
 * Feeds a file to the caller's callback one line at a time and stops at the first refusal, so
 * whatever the callback did with earlier lines stands.
 */
#include "server/linefile.h"

#include <fstream>

#include "platform/files.h"

namespace server {

int ReadLineFile(const char* path, const char* cannotRead, std::string* error,
                 const std::function<bool(const std::string& line, std::string* why)>& take) {
  std::ifstream in(platform::PathFromUtf8(path));
  if (!in) {
    *error = std::string(cannotRead) + path;
    return -1;
  }
  std::string line;
  // Blank lines count too, so the number matches an editor's.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string why;
    if (!take(line, &why)) {
      *error = std::string(path) + ":" + std::to_string(number) + ": " + why;
      return -1;
    }
  }
  return 0;
}

}  // namespace server
