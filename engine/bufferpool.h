#pragma once
// Buffers of one size that every interval of every channel takes and gives
// back (a stream's blocks, a playback's ring): kept for the next interval
// rather than handed back to the allocator, which would cut a freed buffer
// up for the small allocations made in between and take the next one from
// fresh pages, so that the process grew past what it holds.
//
// It never keeps more free buffers than are in use (and a few), so that a
// jam grown small gives most of them back. Any thread; taking and giving are
// rare enough (a few per interval and channel) for one lock.
#include <cstddef>
#include <mutex>
#include <vector>

namespace engine {

class BufferPool {
 public:
  explicit BufferPool(size_t bytes) : m_bytes(bytes) {}
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  size_t Bytes() const { return m_bytes; }
  // A buffer of Bytes(), its contents undefined; null when memory cannot be
  // had.
  void* Take();
  // One that Take returned.
  void Give(void* buffer);
  // Free buffers kept beyond the in-use count.
  static constexpr size_t kSpare = 4;

 private:
  const size_t m_bytes;
  std::mutex m_lock;
  std::vector<void*> m_free;
  size_t m_inUse = 0;
};

}  // namespace engine
