#include "engine/bufferpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// What comes back is handed out again, last first; once the jam has grown
// small, no more are kept than are in use (and the spare few).
TEST(BufferPool, HandsOutWhatCameBackAndKeepsNoMoreThanAreInUse) {
  engine::BufferPool pool(1000);
  constexpr size_t kTaken = 10;
  std::vector<void*> taken;
  for (size_t i = 0; i < kTaken; ++i) {
    taken.push_back(pool.Take());
    ASSERT_NE(taken.back(), nullptr);
    std::memset(taken.back(), 0x5a, pool.Bytes());
  }
  for (void* buffer : taken) pool.Give(buffer);
  // None in use: only the spare ones stay, the first given back, and they
  // come out last first.
  std::vector<void*> again;
  for (size_t i = 0; i < engine::BufferPool::kSpare; ++i) {
    again.push_back(pool.Take());
    EXPECT_EQ(again.back(), taken[engine::BufferPool::kSpare - 1 - i]) << i;
  }
  for (void* buffer : again) pool.Give(buffer);
}

// Playbacks go on the decoding thread and the run entry at once.
TEST(BufferPool, ServesSeveralThreads) {
  engine::BufferPool pool(4096);
  auto churn = [&pool] {
    std::vector<void*> held;
    for (int round = 0; round < 2000; ++round) {
      if (held.size() < 8 && round % 3 != 2) {
        held.push_back(pool.Take());
        std::memset(held.back(), round & 0xff, pool.Bytes());
      } else if (!held.empty()) {
        pool.Give(held.back());
        held.pop_back();
      }
    }
    for (void* buffer : held) pool.Give(buffer);
  };
  std::thread a(churn), b(churn);
  churn();
  a.join();
  b.join();
}

}  // namespace
