#pragma once
// The server's log: one line per event on standard error, with the time.
#include <string>

namespace server {

void ServerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetServerLogQuiet(bool quiet);
// A line about what one source (a peer's address) did. A peer repeating
// itself must not fill a disk: past a few lines of the same kind from one
// source within 10 s, the rest are only counted, and summed up in one line
// once the 10 s are over.
void ServerLogFrom(const std::string& source, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes the sums of the 10-s windows that are over; about once a second.
void FlushServerLog();
// Bytes from the network as the log shows them: control characters replaced,
// so a name cannot forge lines or steer the terminal that shows the log.
std::string Printable(const std::string& text);

}  // namespace server
