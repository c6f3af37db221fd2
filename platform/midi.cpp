#include "platform/midi.h"

namespace platform {

int ShortMessageLength(uint32_t message) {
  const unsigned status = message & 0xFFu;
  if (status < 0x80) return 0;
  // The mask joins 0xC0 and 0xD0: 0xC5 and 0xD5 both give 0xC0, hence 2 bytes, while 0x95 gives
  // 0x80, hence 3.
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change, channel pressure: one data byte
  switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 2;
    case 0xF2:  // song position
      return 3;
    case 0xF0:  // system exclusive and its end are not short messages
    case 0xF7:
      return 0;
    default:  // tune request, real-time messages and undefined system bytes
      return 1;
  }
}

}  // namespace platform
