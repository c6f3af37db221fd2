#pragma once
// The 16 random bytes that name one interval of one channel. All zero means
// "no interval". Its text form (file names, clip-log lines) is the bytes in
// stored order as 32 lowercase hexadecimal digits.
#include <cstring>
#include <string>

namespace net {

struct ChannelGuid {
  unsigned char bytes[16] = {};

  bool IsZero() const {
    for (unsigned char b : bytes)
      if (b) return false;
    return true;
  }
  bool operator==(const ChannelGuid& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
  bool operator!=(const ChannelGuid& other) const { return !(*this == other); }
  // Byte order, so that guids can key an ordered set.
  bool operator<(const ChannelGuid& other) const { return std::memcmp(bytes, other.bytes, 16) < 0; }

  // Writes 32 hex digits and a terminating zero into out[33].
  void ToText(char* out) const;
  std::string ToText() const;
  // Reads 32 hex digits (either case); false and unchanged on anything else.
  bool FromText(const char* text);
};

}  // namespace net
