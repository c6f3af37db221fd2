/*
 * Converts between bytes and hexadecimal digits, with HexDigitValue serving both as the validity
 * check and as the decoder for HexToBytes.
 */
#include "platform/hextext.h"

namespace platform {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void BytesToHex(const void* bytes, size_t count, char* out, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Unsigned bytes keep the table index within 0 to 15; a negative char shifted right would index
  // before the table.
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = digits[in[i] >> 4];
    out[2 * i + 1] = digits[in[i] & 15];
  }
}

std::string BytesToHex(const void* bytes, size_t count, bool upper) {
  std::string text(2 * count, '0');
  BytesToHex(bytes, count, text.data(), upper);
  return text;
}

bool HexToBytes(const char* text, size_t count, void* out) {
  // All of it is checked first, so that out changes only for a good text.
  for (size_t i = 0; i < 2 * count; ++i) {
    if (HexDigitValue(text[i]) < 0) return false;
  }
  unsigned char* bytes = static_cast<unsigned char*>(out);
  // Each pair is joined high digit first: "4f" gives 4 << 4 | 15, which is 79.
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
  return true;
}

}  // namespace platform
