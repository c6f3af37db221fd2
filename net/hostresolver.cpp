/*
 * Answers look-ups from a fixed table and leaves the blocking resolver call to a detached thread.
 * Callers poll: Lookup claims an entry for a new name and returns 1 until the worker has marked it
 * done. Each poll of a pending name also restarts the worker if it has ended.
 */
#include "net/hostresolver.h"

#include <strings.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace net {

// At least one entry, even for a zero or negative count.
HostResolver::HostResolver(int count) : m_cache(std::make_shared<Cache>(count > 0 ? count : 1)) {}

HostResolver::~HostResolver() { m_cache->idle.store(1, std::memory_order_release); }

int HostResolver::Lookup(const char* name, uint32_t* address) {
  // Dotted addresses need neither an entry nor the worker.
  const uint32_t dotted = platform::ParseDottedIPv4(name);
  if (dotted != platform::kNoAddress) {
    *address = dotted;
    return 0;
  }
  const int64_t now = platform::NowSeconds();
  Entry* const entries = m_cache->entries.get();
  const int count = m_cache->count;
  for (int i = 0; i < count; ++i) {
    Entry& e = entries[i];
    if (e.lastUsed.load(std::memory_order_relaxed) == 0 || e.kind != 0 || strcasecmp(e.name, name) != 0) continue;
    // Polling keeps an entry young, which protects it from being replaced.
    e.lastUsed.store(now, std::memory_order_release);
    if (e.done.load(std::memory_order_acquire)) {
      // Failures are cached as well: the name keeps returning -1 until its entry is reused.
      if (e.address == platform::kNoAddress) return -1;
      *address = e.address;
      return 0;
    }
    StartWorker();
    return 1;
  }

  Entry* slot = nullptr;
  Entry* oldestDone = nullptr;
  for (int i = 0; i < count; ++i) {
    Entry& e = entries[i];
    if (e.lastUsed.load(std::memory_order_relaxed) == 0) {
      slot = &e;
      break;
    }
    if (e.done.load(std::memory_order_acquire) &&
        (!oldestDone || e.lastUsed.load(std::memory_order_relaxed) < oldestDone->lastUsed.load(std::memory_order_relaxed)))
      oldestDone = &e;
  }
  // A free entry comes first, then the finished one unused for longest. Pending entries are never
  // taken, since the worker may be reading their name.
  if (!slot) slot = oldestDone;
  if (!slot) return -1;

  std::strncpy(slot->name, name, 256);
  slot->name[256] = 0;
  slot->kind = 0;
  slot->address = platform::kNoAddress;
  slot->lastUsed.store(now, std::memory_order_release);
  slot->done.store(0, std::memory_order_release);
  StartWorker();
  return 1;
}

void HostResolver::StartWorker() {
  Cache& cache = *m_cache;
  if (cache.idle.load(std::memory_order_acquire) == 0) return;  // one is running; it is polled again later
  cache.idle.store(0, std::memory_order_release);
  // The lambda holds its own shared_ptr, which keeps the cache alive after the resolver is gone.
  if (!platform::StartDetachedThread([shared = m_cache] { WorkerMain(*shared); }))
    cache.idle.store(1, std::memory_order_release);
}

void HostResolver::WorkerMain(Cache& cache) {
  // Idle is checked before each entry, so a stop request takes effect between look-ups.
  for (int i = 0; i < cache.count && cache.idle.load(std::memory_order_acquire) == 0; ++i) {
    Entry& e = cache.entries[i];
    if (e.done.load(std::memory_order_acquire)) continue;
    if (e.lastUsed.load(std::memory_order_acquire) == 0) continue;
    e.address = platform::ResolveHostIPv4(e.name);
    e.done.store(1, std::memory_order_release);
  }
  cache.idle.store(1, std::memory_order_release);
}

}  // namespace net
