#include "platform/growablebuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

using platform::GrowableBuffer;

namespace {

std::string Contents(const GrowableBuffer& b, int n) { return std::string(static_cast<const char*>(b.Get()), n); }

}  // namespace

// What the buffer is for: a size that changes often does not reallocate on
// every change.
TEST(GrowableBuffer, GrowingByteByByteReallocatesOncePerStepAtMost) {
  for (int granularity : {1, 16, 64}) {
    GrowableBuffer b(granularity);
    int moves = 0;
    void* where = nullptr;
    for (int n = 1; n <= 4096; ++n) {
      void* data = b.Resize(n);
      ASSERT_NE(data, nullptr);
      static_cast<unsigned char*>(data)[n - 1] = static_cast<unsigned char>(n);
      if (data != where) ++moves;
      where = data;
    }
    EXPECT_LE(moves, 4096 / granularity + 1) << "granularity " << granularity;
    for (int n = 1; n <= 4096; ++n)
      ASSERT_EQ(static_cast<unsigned char*>(b.Get())[n - 1], static_cast<unsigned char>(n)) << n;
  }
}

TEST(GrowableBuffer, KeepsItsContentsWhenItGrowsAndShrinks) {
  GrowableBuffer b(4);
  std::memcpy(b.Resize(5), "hello", 5);
  b.Resize(300000);
  EXPECT_EQ(Contents(b, 5), "hello");
  void* big = b.Get();
  b.Resize(299990);
  EXPECT_EQ(b.Get(), big) << "a little smaller keeps the memory";
  b.Resize(3);
  EXPECT_EQ(b.GetSize(), 3);
  EXPECT_LT(b.GetAllocated(), 300000) << "much smaller gives memory back";
  EXPECT_EQ(Contents(b, 3), "hel");
}

TEST(GrowableBuffer, SizeZeroFreesAndMovingHandsTheMemoryOver) {
  GrowableBuffer a(8);
  std::memcpy(a.Resize(3), "abc", 3);
  GrowableBuffer b(std::move(a));
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(Contents(b, 3), "abc");
  EXPECT_EQ(b.Resize(0), nullptr);
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_EQ(b.GetSize(), 0);
}

// A size whose allocation (the size and the step above it) cannot be had is
// refused: the buffer keeps its data and its size, and the caller never gets
// a pointer it could write past.
TEST(GrowableBuffer, SizeThatCannotBeHadLeavesTheBufferAsItWas) {
  for (int n : {INT_MAX, INT_MAX - 1, INT_MAX - 63}) {
    GrowableBuffer b(64);
    std::memcpy(b.Resize(4), "data", 4);
    void* data = b.Resize(n);
    if (data) {
      EXPECT_GE(b.GetAllocated(), n) << n;
      continue;
    }
    EXPECT_EQ(b.GetSize(), 4) << n;
    EXPECT_EQ(Contents(b, 4), "data") << n;
  }
}
