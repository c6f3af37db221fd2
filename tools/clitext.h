#pragma once
// What zarvel-cli prints of the session: its status line and the texts that
// come from the network, made safe for a terminal.
#include <string>

namespace engine {
class IntervalClient;
}

namespace cli {

// Text from the network as it may reach a terminal: every control byte
// (below 0x20, and 0x7F) becomes "?", so that nobody else's text moves the
// cursor, retitles the window or fakes a line of ours. With keepNewlines a
// "\n" (and a "\r" just before one) stays a line end.
std::string TerminalSafe(const std::string& text, bool keepNewlines = false);

// The status line, terminal-safe; "" while connected but the server's tempo
// has not come into force yet (until then the engine's clock holds its own
// defaults, which would read as the server's). A lost session says why.
std::string CliStatusLine(engine::IntervalClient& client);

}  // namespace cli
