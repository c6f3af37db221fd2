#pragma once
// The server's own small text files (settings, users): read line by line, and
// a line that will not do is reported as "FILE:LINE: why".
#include <functional>
#include <string>

namespace server {

// Hands every line (without its line end) to take, in order. 0 when all
// were taken; -1 with *error = cannotRead + path when the file cannot be
// read, or "path:number: " + why for the first line take refused (returned
// false after setting why).
int ReadLineFile(const char* path, const char* cannotRead, std::string* error,
                 const std::function<bool(const std::string& line, std::string* why)>& take);

}  // namespace server
