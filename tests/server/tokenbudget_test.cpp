// The budget every peer sends within: a sustained rate with a burst saved up,
// and the wait a debt costs.
#include <gtest/gtest.h>

#include "server/budget.h"

TEST(Budget, ABurstPassesThenTheRateAndADebtIsWaitedFor) {
  server::Budget b(1000, 4000);  // units a second, saved up
  struct Step {
    int64_t atUs, units, wait;
  } steps[] = {
      {1000000, 4000, 0},         // the whole burst at once
      {1000000, 500, 500000},     // half a second in debt
      {1500000, 0, 0},            // paid back
      {1600000, 100, 0},          // what 0.1 s brought
      {1600000, 1, 1000},         // and nothing more
      {90000000, 9000, 5000000},  // a long quiet refills only the burst
  };
  for (const Step& s : steps) EXPECT_EQ(b.Charge(s.units, s.atUs), s.wait) << s.atUs << " " << s.units;
}
