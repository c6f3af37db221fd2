#pragma once
// Heap allocations made by one thread while it asks for them to be counted.
// The benchmark binary replaces operator new and the C allocation functions
// with counting ones, so an allocation inside a library counts as well.
namespace enginebench {

// Starts (true) or stops counting on the calling thread; starting resets its
// count.
void CountAllocations(bool on);
// The calling thread's allocations since counting last started.
long CountedAllocations();
// Whether the counter sees an allocation made through operator new and (but
// in a sanitizer build) one made through malloc: a count of 0 means
// something only when it does.
bool AllocationCounterWorks();

}  // namespace enginebench
