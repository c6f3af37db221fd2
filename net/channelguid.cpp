#include "net/channelguid.h"

namespace net {
namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void ChannelGuid::ToText(char* out) const {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[32] = 0;
}

std::string ChannelGuid::ToText() const {
  char text[33];
  ToText(text);
  return text;
}

bool ChannelGuid::FromText(const char* text) {
  unsigned char parsed[16];
  for (int i = 0; i < 16; ++i) {
    const int hi = HexValue(text[2 * i]);
    if (hi < 0) return false;
    const int lo = HexValue(text[2 * i + 1]);
    if (lo < 0) return false;
    parsed[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  if (text[32] != 0) return false;
  std::memcpy(bytes, parsed, 16);
  return true;
}

}  // namespace net
