// The interval names the server remembers: within a window, and no more
// than its capacity, so that invented names cannot grow its memory.
#include "server/guidhistory.h"

#include <gtest/gtest.h>

namespace {

net::ChannelGuid Name(int n) {
  net::ChannelGuid g;
  for (int i = 0; i < 4; ++i) g.bytes[i] = static_cast<unsigned char>(n >> (8 * i));
  return g;
}

}  // namespace

TEST(GuidHistory, ANameIsRefusedWithinTheWindowAndForgottenAfter) {
  server::GuidHistory h(600, 1000);
  EXPECT_TRUE(h.Remember(Name(1), 100));
  EXPECT_FALSE(h.Remember(Name(1), 100));
  EXPECT_FALSE(h.Remember(Name(1), 699));
  EXPECT_TRUE(h.Remember(Name(2), 699));
  EXPECT_TRUE(h.Remember(Name(1), 700));  // window over: forgotten, and remembered anew
  EXPECT_FALSE(h.Remember(Name(2), 700));
  EXPECT_EQ(h.Size(), 2u);
}

TEST(GuidHistory, AFloodOfNewNamesKeepsOnlyTheLatest) {
  server::GuidHistory h(600, 1000);
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(h.Remember(Name(i), 5)) << i;
  EXPECT_EQ(h.Size(), 1000u);
  EXPECT_FALSE(h.Remember(Name(99999), 5));
  EXPECT_FALSE(h.Remember(Name(99000), 5));
  EXPECT_TRUE(h.Remember(Name(98999), 5));  // pushed out by the newer ones
}
