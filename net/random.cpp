/*
 * Produces random bytes by hashing a shared 32-byte pool with SHA-1. AddEntropy mixes input into
 * the pool, while each draw hashes it and then advances it, so the output depends entirely on the
 * pool's contents and the order of calls.
 */
#include "net/random.h"

#include <cstring>

#include "net/sha1.h"
#include "platform/clock.h"
#include "platform/systemrandom.h"

namespace net {
namespace {

unsigned char g_pool[32];

void HashPool(unsigned char* digest) {
  Sha1 sha;
  sha.Add(g_pool, sizeof g_pool);
  sha.Result(digest);
}

// One step per draw: every byte is incremented, from the first on, up to and
// including the first that was zero. (Not a little-endian count: that would
// stop after the first byte that does not wrap from 255 to 0.)
void AdvancePool() {
  // Pool bytes 5, 0, 7 become 6, 1, 7: the zero is incremented too, then the loop stops.
  for (unsigned char& b : g_pool) {
    const unsigned char before = b++;
    if (before == 0) break;
  }
}

void PutLE32(unsigned char* out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

void AddEntropy(const void* bytes, int count) {
  unsigned char h1[kSha1Size];
  unsigned char h2[kSha1Size];
  // The old pool must be hashed before it is overwritten: 12 bytes of that hash and all 20 of the
  // input's hash make up the new 32.
  HashPool(h1);
  Sha1 sha;
  if (count > 0) sha.Add(bytes, static_cast<size_t>(count));
  sha.Result(h2);
  std::memcpy(g_pool, h1, 12);
  std::memcpy(g_pool + 12, h2, 20);
}

void RandomBytes(void* area, int count) {
  unsigned char* out = static_cast<unsigned char*>(area);
  // A request for 50 bytes takes three draws of 20, 20 and 10; the rest of the last hash is
  // dropped.
  while (count > 0) {
    unsigned char d[kSha1Size];
    HashPool(d);
    AdvancePool();
    const int n = count < kSha1Size ? count : kSha1Size;
    std::memcpy(out, d, static_cast<size_t>(n));
    out += n;
    count -= n;
  }
}

uint32_t RandomInt() {
  unsigned char d[kSha1Size];
  HashPool(d);
  AdvancePool();
  return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]) << 16 |
         static_cast<uint32_t>(d[3]) << 24;
}

void AddStartupEntropy() {
  AddStartupEntropy(platform::TickCountMs(), static_cast<uint32_t>(platform::CalendarSeconds()));
}

void AddStartupEntropy(uint32_t tickMs, uint32_t calendarSeconds) {
  unsigned char word[4];
  PutLE32(word, tickMs);
  AddEntropy(word, 4);
  PutLE32(word, calendarSeconds);
  AddEntropy(word, 4);
  unsigned char system[32];
  // The system bytes are mixed in only when the call succeeds; otherwise the pool rests on the two
  // clock words and its earlier contents.
  if (platform::SystemRandomBytes(system, sizeof system)) AddEntropy(system, static_cast<int>(sizeof system));
}

void GetRandomPool(unsigned char pool[32]) { std::memcpy(pool, g_pool, 32); }
// Restoring a saved pool makes the following draws repeat.
void SetRandomPool(const unsigned char pool[32]) { std::memcpy(g_pool, pool, 32); }

}  // namespace net
