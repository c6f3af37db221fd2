#pragma once
// A heap buffer that grows in steps and shrinks only when much smaller, so that
// texts, byte streams and sample arrays that change size often do not
// reallocate on every change. A failed reallocation keeps the old contents.
#include <cstddef>

namespace platform {

class GrowableBuffer {
 public:
  explicit GrowableBuffer(int granularity = 64) : m_granularity(granularity > 0 ? granularity : 64) {}
  ~GrowableBuffer();
  GrowableBuffer(const GrowableBuffer&) = delete;
  GrowableBuffer& operator=(const GrowableBuffer&) = delete;
  GrowableBuffer(GrowableBuffer&& other) noexcept;
  GrowableBuffer& operator=(GrowableBuffer&& other) noexcept;

  // Sets the used size to n bytes. Returns the data pointer, or nullptr when
  // n is 0 or the memory could not be had (then data and size are unchanged).
  void* Resize(int n);
  void* Get() const { return m_data; }
  int GetSize() const { return m_size; }
  int GetAllocated() const { return m_allocated; }
  int GetGranularity() const { return m_granularity; }

 private:
  void* m_data = nullptr;
  int m_size = 0;
  int m_allocated = 0;
  int m_granularity;
};

}  // namespace platform
