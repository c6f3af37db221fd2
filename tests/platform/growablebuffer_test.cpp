#include "platform/growablebuffer.h"

#include <gtest/gtest.h>

#include <cstring>

using platform::GrowableBuffer;

TEST(GrowableBuffer, GrowsWithSlackAndShrinksOnlyWhenMuchSmaller) {
  GrowableBuffer b(64);
  struct Step {
    int resizeTo;
    int allocated;
  };
  // Growing reserves the granularity beyond the request; shrinking keeps the
  // allocation until it is more than four steps too large, then fits exactly.
  const Step steps[] = {{10, 74}, {74, 74}, {75, 139}, {1000, 1064}, {809, 1064}, {807, 807}, {1, 1}};
  for (const Step& s : steps) {
    ASSERT_NE(b.Resize(s.resizeTo), nullptr) << s.resizeTo;
    EXPECT_EQ(b.GetSize(), s.resizeTo);
    EXPECT_EQ(b.GetAllocated(), s.allocated) << "after resize to " << s.resizeTo;
  }
  EXPECT_EQ(b.Resize(0), nullptr);
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_EQ(b.GetAllocated(), 0);
}

TEST(GrowableBuffer, KeepsContentsAcrossGrowth) {
  GrowableBuffer b(4);
  std::memcpy(b.Resize(5), "hello", 5);
  b.Resize(300);
  EXPECT_EQ(std::memcmp(b.Get(), "hello", 5), 0);
}
