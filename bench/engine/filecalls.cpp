#include "filecalls.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <time.h>

#include <atomic>
#include <cstdio>

namespace enginebench {
namespace {

thread_local bool t_counting = false;
// By kind: opening, writing, closing.
std::atomic<long> g_nanoseconds[3];
std::atomic<long> g_calls{0};

long Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000L + t.tv_nsec;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Times one call when the thread counts.
template <typename Call>
auto Timed(int kind, Call call) {
  if (!t_counting) return call();
  const long start = Now();
  auto result = call();
  g_nanoseconds[kind].fetch_add(Now() - start, std::memory_order_relaxed);
  g_calls.fetch_add(1, std::memory_order_relaxed);
  return result;
}

}  // namespace

void CountFileCalls(bool on) { t_counting = on; }
double FileCallSeconds(FileCall kind) { return g_nanoseconds[static_cast<int>(kind)].load() / 1e9; }
long FileCallCount() { return g_calls.load(); }
void ResetFileCalls() {
  for (auto& n : g_nanoseconds) n.store(0);
  g_calls.store(0);
}

}  // namespace enginebench

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  static const auto next = enginebench::Next<FILE* (*)(const char*, const char*)>("fopen");
  return enginebench::Timed(0, [&] { return next(path, mode); });
}

FILE* fopen64(const char* path, const char* mode) {
  static const auto next = enginebench::Next<FILE* (*)(const char*, const char*)>("fopen64");
  return enginebench::Timed(0, [&] { return next(path, mode); });
}

int fclose(FILE* file) {
  static const auto next = enginebench::Next<int (*)(FILE*)>("fclose");
  return enginebench::Timed(2, [&] { return next(file); });
}

ssize_t writev(int fd, const struct iovec* vectors, int count) {
  static const auto next = enginebench::Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return enginebench::Timed(1, [&] { return next(fd, vectors, count); });
}

}  // extern "C"
