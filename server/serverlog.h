#pragma once
// The server's log: one line per event on standard error, with the time.
#include <string>

#include "net/terminaltext.h"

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
// Bytes from the network as the log shows them: what would steer a terminal
// replaced, so a name cannot forge lines or turn the terminal that shows the
// log (the rules every program of ours shows peer text by).
inline std::string Printable(const std::string& text) { return net::TerminalSafe(text); }

}  // namespace server
