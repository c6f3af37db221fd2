#pragma once
// The server's log: one line per event on standard error, with the time.
#include <string>

namespace server {

void ServerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetServerLogQuiet(bool quiet);
// Bytes from the network as the log shows them: control characters replaced,
// so a name cannot forge lines or steer the terminal that shows the log.
std::string Printable(const std::string& text);

}  // namespace server
