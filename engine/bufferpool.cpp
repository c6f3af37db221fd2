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
  void* going[2] = {buffer, nullptr};
  {
    std::lock_guard<std::mutex> lock(m_lock);
    --m_inUse;
    if (m_free.size() < m_inUse + kSpare) {
      // Room for it is made while the buffer is still there to give back.
      try {
        m_free.push_back(buffer);
        going[0] = nullptr;
      } catch (const std::bad_alloc&) {
      }
    }
    // One fewer in use, one fewer kept: a jam that ends leaves the spare few.
    if (m_free.size() > m_inUse + kSpare) {
      going[1] = m_free.back();
      m_free.pop_back();
    }
  }
  for (void* gone : going) ::operator delete(gone);
}

}  // namespace engine
