#pragma once
// The server's log: one line per event on standard error, with the time.
#include <string>

#include "net/terminaltext.h"

namespace server {

void ServerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetServerLogQuiet(bool quiet);
// Bytes from the network as the log shows them: what would steer a terminal
// replaced, so a name cannot forge lines or turn the terminal that shows the
// log (the rules every program of ours shows peer text by).
inline std::string Printable(const std::string& text) { return net::TerminalSafe(text); }

}  // namespace server
