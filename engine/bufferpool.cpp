#include "engine/bufferpool.h"

#include <new>

namespace engine {

BufferPool::~BufferPool() {
  for (void* buffer : m_free) ::operator delete(buffer);
}

void* BufferPool::Take() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_inUse;
    if (!m_free.empty()) {
      void* buffer = m_free.back();
      m_free.pop_back();
      return buffer;
    }
  }
  void* buffer = ::operator new(m_bytes, std::nothrow);
  if (!buffer) {
    std::lock_guard<std::mutex> lock(m_lock);
    --m_inUse;
  }
  return buffer;
}

void BufferPool::Give(void* buffer) {
  if (!buffer) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    --m_inUse;
    if (m_free.size() < m_inUse + kSpare) {
      // Room for it is made while the buffer is still there to give back.
      try {
        m_free.push_back(buffer);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  ::operator delete(buffer);
}

}  // namespace engine
