#pragma once
// The texts from the network as zarvel-cli prints them: made safe for a
// terminal.
#include <string>

namespace cli {

// Text from the network as it may reach a terminal: every control byte
// (below 0x20, and 0x7F) becomes "?", so that nobody else's text moves the
// cursor, retitles the window or fakes a line of ours. With keepNewlines a
// "\n" (and a "\r" just before one) stays a line end.
std::string TerminalSafe(const std::string& text, bool keepNewlines = false);

}  // namespace cli
