#pragma once
// Bytes as hexadecimal text, two digits a byte, high digit first: the form of
// channel GUIDs, password hashes and the settings file's percent escapes.
#include <cstddef>
#include <string>

namespace platform {

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int HexDigitValue(char c);

// 2 * count digits for count bytes into out (no terminator); upper-case
// digits when upper is set.
void BytesToHex(const void* bytes, size_t count, char* out, bool upper = false);
std::string BytesToHex(const void* bytes, size_t count, bool upper = false);

// Reads count bytes from the first 2 * count characters of text, digits of
// either case. Stops at the first character that is not a digit (a
// terminator included, so a short text is never read past its end) and
// returns false with out untouched.
bool HexToBytes(const char* text, size_t count, void* out);

}  // namespace platform
