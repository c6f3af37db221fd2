#pragma once
// Words and numbers of text that people write: settings files, command-line
// values, chat commands. Strict on purpose: a value that does not read as a
// whole is refused rather than read in part.
#include <string>
#include <string_view>

namespace platform {

// text without the blanks (space, tab, CR, LF) at either end.
std::string TrimBlanks(std::string_view text);

// A decimal whole number from lo to hi: an optional '-' and digits, nothing
// before or after them (no blanks, no '+'). False with *out untouched for
// anything else, a number too large for an int included.
bool ParseIntInRange(std::string_view text, int lo, int hi, int* out);

}  // namespace platform
