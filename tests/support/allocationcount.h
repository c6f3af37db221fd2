#pragma once
// Heap allocations made by one thread while it asks for them to be counted.
// A binary that links allocationcount.cpp has operator new and the C
// allocation functions replaced with counting ones, so an allocation inside a
// library counts as well. A sanitizer's runtime owns malloc; there only
// operator new counts.
namespace testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kCountsMalloc = false;
#else
inline constexpr bool kCountsMalloc = true;
#endif

// Starts (true) or stops counting on the calling thread; starting resets its
// count.
void CountAllocations(bool on);
// The calling thread's allocations since counting last started.
long CountedAllocations();
// Whether the counter sees an allocation made through operator new and (but
// in a sanitizer build) one made through malloc: a count of 0 means
// something only when it does.
bool AllocationCounterWorks();

}  // namespace testsupport
