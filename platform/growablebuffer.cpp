/*
 * Manages one malloc block whose used size and allocated size are tracked apart, so that Resize
 * can often change the first without touching the second.
 */
#include "platform/growablebuffer.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace platform {

GrowableBuffer::~GrowableBuffer() { std::free(m_data); }

// The source is left empty but keeps its granularity, so it can be resized again.
GrowableBuffer::GrowableBuffer(GrowableBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_allocated(std::exchange(other.m_allocated, 0)),
      m_granularity(other.m_granularity) {}

GrowableBuffer& GrowableBuffer::operator=(GrowableBuffer&& other) noexcept {
  if (this != &other) {
    std::free(m_data);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_allocated = std::exchange(other.m_allocated, 0);
    m_granularity = other.m_granularity;
  }
  return *this;
}

void* GrowableBuffer::Resize(int n) {
  if (n <= 0) {
    std::free(m_data);
    m_data = nullptr;
    m_size = m_allocated = 0;
    return nullptr;
  }
  // With granularity 64, growing an empty buffer to 100 allocates 164. A block of 1000 is kept
  // down to 744; a request for 743 shrinks it to exactly 743, with no spare.
  int want = -1;
  if (n > m_allocated) {
    // The step above n must be countable too, or the allocation cannot be had.
    if (n > INT_MAX - m_granularity) return nullptr;
    want = n + m_granularity;
  } else if (n < m_allocated - 4 * m_granularity) {
    want = n;
  }
  if (want > 0) {
    void* grown = std::realloc(m_data, static_cast<size_t>(want));
    if (!grown) return nullptr;
    m_data = grown;
    m_allocated = want;
  }
  m_size = n;
  return m_data;
}

}  // namespace platform
