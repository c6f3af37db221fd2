#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "toolkit/configstore.h"

// The store is the one object settings share across threads: writers and a
// reader taking snapshots at once must see whole entries only.
TEST(ConfigStoreThreads, ConcurrentWritersAndReaderSeeWholeEntries) {
  toolkit::ConfigStore store;
  constexpr int kPerThread = 2000;
  auto writer = [&store](char tag) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string key = std::string(1, tag) + std::to_string(i % 50);
      const std::string value(static_cast<size_t>(i % 37), tag);
      store.SetString(key.c_str(), value.c_str());
      if (i % 7 == 0) store.SetString(key.c_str(), nullptr);
    }
  };
  bool torn = false;
  std::thread a(writer, 'a'), b(writer, 'b');
  for (int i = 0; i < 200; ++i) {
    for (const auto& [key, value] : store.Entries()) {
      if (value.find_first_not_of(key[0]) != std::string::npos) torn = true;
    }
    std::string v;
    if (store.Get("a1", v) && v.find_first_not_of('a') != std::string::npos) torn = true;
  }
  a.join();
  b.join();
  EXPECT_FALSE(torn);
  // Both threads' last writes stand: 50 keys each, minus those deleted last.
  int expected = 0;
  for (int k = 0; k < 50; ++k) {
    const int last = kPerThread - 50 + k;
    if (last % 7 != 0) ++expected;
  }
  EXPECT_EQ(static_cast<int>(store.Entries().size()), 2 * expected);
}
