/*
 * Converts the identifier between bytes and text through the platform's hex functions.
 */
#include "net/channelguid.h"

#include "platform/hextext.h"

namespace net {

void ChannelGuid::ToText(char* out) const {
  platform::BytesToHex(bytes, 16, out);
  out[32] = 0;
}

std::string ChannelGuid::ToText() const { return platform::BytesToHex(bytes, 16); }

bool ChannelGuid::FromText(const char* text) {
  unsigned char parsed[16];
  // Parsed aside, so bad digits or a 33rd character leave bytes unchanged.
  if (!platform::HexToBytes(text, 16, parsed) || text[32] != 0) return false;
  std::memcpy(bytes, parsed, 16);
  return true;
}

}  // namespace net
