#pragma once
// A small cache of host-name look-ups answered by a worker thread, so that a
// connection attempt never blocks the thread that drives it.
//
// The owner thread fills an entry (name, kind, address) and only then
// publishes it (last used, then done = 0, both release stores); the worker
// reads a published, unfinished entry, writes the address and sets done with a
// release store; the owner reads the address only after an acquire load sees
// done. idle is both the worker's "finished" signal and the owner's stop request.
//
// A look-up can block for as long as the system's resolver likes, so nobody
// waits for the worker: it shares the cache with the resolver and the last of
// the two to let go of it frees it. Destroying the resolver asks the worker to
// stop after the look-up it is in and returns at once.
#include <atomic>
#include <cstdint>
#include <memory>

namespace net {

class HostResolver {
 public:
  explicit HostResolver(int count = 64);
  ~HostResolver();
  HostResolver(const HostResolver&) = delete;
  HostResolver& operator=(const HostResolver&) = delete;

  // 0 with the address (network order), 1 while pending, -1 when the look-up
  // failed or the cache has no room. Owner thread only.
  int Lookup(const char* name, uint32_t* address);

 private:
  struct Entry {
    std::atomic<int64_t> lastUsed{0};  // 0: free
    std::atomic<uint8_t> done{0};
    uint8_t kind = 0;
    char name[257] = {};
    uint32_t address = 0xFFFFFFFFu;
  };
  struct Cache {
    explicit Cache(int n) : entries(new Entry[n]), count(n) {}
    std::unique_ptr<Entry[]> entries;
    int count;
    std::atomic<int> idle{1};
  };

  void StartWorker();
  static void WorkerMain(Cache& cache);

  std::shared_ptr<Cache> m_cache;
};

}  // namespace net
