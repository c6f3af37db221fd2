/*
 * Fills a buffer from getrandom, looping because one call may deliver less than asked.
 */
#include "platform/systemrandom.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool SystemRandomBytes(void* bytes, size_t count) {
  unsigned char* p = static_cast<unsigned char*>(bytes);
  size_t got = 0;
  while (got < count) {
    const ssize_t r = getrandom(p + got, count - got, 0);
    // A signal arrived before any byte did; ask again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace platform
