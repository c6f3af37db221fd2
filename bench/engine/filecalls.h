#pragma once
// The time a thread spends inside the C library's file calls that write the
// interval files (fopen, writev, fclose): the benchmark's executable puts
// its own in front of the library's, which count wall time on the threads
// that asked for it and go on to the library. Wall time inside a call that
// does not wait (the page cache takes the bytes) is its CPU time, and more
// when the thread was put off the core meanwhile: never less than the cost.
namespace enginebench {

// Counting on the calling thread from now on, or no longer.
void CountFileCalls(bool on);
// Seconds inside the counted calls of one kind, and the number of calls,
// all threads together, since the last reset.
enum class FileCall { kOpen, kWrite, kClose };
double FileCallSeconds(FileCall kind);
long FileCallCount();
void ResetFileCalls();

}  // namespace enginebench
