/*
 * Counts a thread's heap allocations by replacing the C allocation functions and operator new for
 * the whole binary. Requests pass through Note(), which adds to a per-thread count while that
 * thread has counting on, and then go to the real allocator. A plain operator new is noted once:
 * by malloc where that is replaced, by New() in a sanitizer build.
 */
#include "support/allocationcount.h"

#include <cstdlib>
#include <new>


namespace {
thread_local bool t_on = false;
thread_local long t_count = 0;
inline void Note() {
  if (t_on) ++t_count;
}
}  // namespace

namespace testsupport {
// Stopping keeps the count, so it can still be read afterwards.
void CountAllocations(bool on) {
  if (on) t_count = 0;
  t_on = on;
}
long CountedAllocations() { return t_count; }
bool AllocationCounterWorks() {
  // Through volatile pointers, so that the compiler cannot drop the pairs.
  CountAllocations(true);
  void* volatile fromMalloc = std::malloc(24);
  int* volatile fromNew = new int(1);
  const long counted = CountedAllocations();
  CountAllocations(false);
  std::free(fromMalloc);
  delete fromNew;
  // malloc adds one and new int adds another through malloc, making 2; where malloc is not
  // replaced only New() notes, making 1.
  return counted == (kCountsMalloc ? 2 : 1);
}
}  // namespace testsupport

// glibc's own entry points stay reachable under these names, so the
// replacements only count and pass on.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t size) {
  Note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Note();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  Note();
  return __libc_realloc(p, size);
}
}
#endif

namespace {
void* New(size_t size) {
  if (!testsupport::kCountsMalloc) Note();
  // operator new must not return null for size 0, but malloc(0) may.
  return std::malloc(size ? size : 1);
}
void* AlignedNew(size_t size, std::align_val_t align) {
  // aligned_alloc is not among the replaced functions, so the request is noted here in either
  // build.
  Note();
  const size_t a = static_cast<size_t>(align);
  // Rounds size up to a multiple of the alignment: 100 bytes at 64 give 163 / 64 * 64 = 128.
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}
}  // namespace

void* operator new(size_t size) {
  if (void* p = New(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return New(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return New(size); }
void* operator new(size_t size, std::align_val_t align) {
  if (void* p = AlignedNew(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
// free() takes memory from malloc and aligned_alloc alike, so the same body serves the aligned and
// plain forms.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
