#pragma once
// Text that came from someone else (a peer's name, chat, a topic, a
// license, a name out of a session's clip log) as it may reach a terminal.
// A terminal acts on some characters instead of showing them: ASCII controls
// move the cursor, retitle the window or fake a line of ours; C1 controls
// (U+0080-U+009F, and the bytes 0x80-0x9F themselves, which an 8-bit
// terminal reads as the same controls) start escape sequences; bidirectional
// overrides and isolates (U+202A-U+202E, U+2066-U+2069) reorder the rest of
// the line. Each becomes "?". Everything else stays as it is: well-formed
// UTF-8, and other bytes above 0x9F, which a Latin-1 terminal shows as
// letters.
#include <string>
#include <string_view>

namespace net {

// With keepNewlines a "\n" (and a "\r" just before one) stays a line end.
std::string TerminalSafe(std::string_view text, bool keepNewlines = false);

}  // namespace net
