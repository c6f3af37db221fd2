// Counts the heap allocations the audio entry makes once warm: this binary
// replaces operator new and (outside the sanitizer builds, whose runtimes own
// malloc) malloc, calloc and realloc, and counts calls made on a thread while
// it is marked.
#include <cmath>
#include <cstdlib>
#include <new>

#include "audiosession.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZARVEL_COUNT_MALLOC 0
#else
#define ZARVEL_COUNT_MALLOC 1
#endif

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
inline void Count() {
  if (t_counting) ++t_allocations;
}
}  // namespace

#if ZARVEL_COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  Count();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Count();
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif

void* operator new(size_t n) {
  Count();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace enginetest {
namespace {

class AllocationTest : public AudioSession {};

TEST_F(AllocationTest, WarmAudioBlocksAllocateNothing) {
  StartClock(120, 32);  // one 16 s interval covers the whole test
  const std::vector<unsigned char> stream =
      EncodeStream(48000, 1, 48000 * 8, [](int, int i) { return 0.4f * std::sin(i * 0.01f * (1 + i % 7)); });
  for (int c = 0; c < 8; ++c) {
    AddRemoteChannel("bob", c);
    PlaceStored("bob", c, MakeGuid(static_cast<unsigned char>(0x20 + c)), stream);
  }
  for (int id : {0, 1}) m_client.SetLocalChannelInfo(id, "local", true, id, false, 0, true, true);
  m_client.SetLocalChannelProcessor(1, [](float* s, int n, void*) { for (int i = 0; i < n; ++i) s[i] *= 0.5f; },
                                    nullptr);

  std::vector<float> in0(256), in1(256), left(256), right(256);
  float* inputs[2] = {in0.data(), in1.data()};
  float* outputs[2] = {left.data(), right.data()};
  long counted = 0;
  for (int block = 0; block < 1200; ++block) {
    for (int i = 0; i < 256; ++i) in0[static_cast<size_t>(i)] = in1[static_cast<size_t>(i)] = 0.3f * std::sin((block * 256 + i) * 0.02f);
    const bool warm = block >= 200;
    t_allocations = 0;
    t_counting = warm;
    m_client.ProcessAudioBlock(inputs, 2, outputs, 2, 256, 48000);
    t_counting = false;
    if (warm) {
      EXPECT_EQ(t_allocations, 0) << "block " << block;
      counted += t_allocations;
    }
    m_peer.Pump(m_client);  // the run entry takes the uploads, as it would every 50 ms
  }
  EXPECT_EQ(counted, 0);
  for (int c = 0; c < 8; ++c) EXPECT_GT(m_client.GetRemoteChannelPeak(0, c), 0.01) << "channel " << c << " plays";
  EXPECT_EQ(m_client.GetIntervalCount(), 1);
  EXPECT_GT(m_client.GetLocalChannelPeak(1), 0.1);
  t_allocations = 0;
  t_counting = true;
  void* probe = std::malloc(16);
  t_counting = false;
  std::free(probe);
  EXPECT_EQ(t_allocations, ZARVEL_COUNT_MALLOC ? 1 : 0) << "the counter itself counts";
}

}  // namespace
}  // namespace enginetest
