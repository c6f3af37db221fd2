#include "net/terminaltext.h"

namespace net {

namespace {

// Length of the well-formed UTF-8 sequence of two or more bytes at text[i]
// (no overlong forms, no surrogates, nothing above U+10FFFF) and its code
// point; 0 when none starts there.
size_t Utf8Sequence(std::string_view text, size_t i, char32_t* code) {
  const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned lead = at(i);
  size_t n = 0;
  unsigned low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  char32_t c = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned b = at(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    c = c << 6 | (b & 0x3F);
  }
  *code = c;
  return n;
}

bool Steers(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string TerminalSafe(std::string_view text, bool keepNewlines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (keepNewlines && (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
      if (c == '\n') out += '\n';
      ++i;
      continue;
    }
    char32_t code = c;
    size_t n = c >= 0x80 ? Utf8Sequence(text, i, &code) : 0;
    if (n == 0) n = 1;  // ASCII, or a byte outside any well-formed sequence, taken by itself
    if (Steers(code))
      out += '?';
    else
      out.append(text, i, n);
    i += n;
  }
  return out;
}

}  // namespace net
