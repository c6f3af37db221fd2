/*
 * Fills the buffer from the system's preferred generator, in pieces because one call takes a ULONG
 * length and a size_t can be larger.
 */
#include "platform/systemrandom.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace platform {

bool SystemRandomBytes(void* bytes, size_t count) {
  unsigned char* p = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    const ULONG n = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
    if (BCryptGenRandom(nullptr, p, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

}  // namespace platform
