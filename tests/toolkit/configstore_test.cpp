/*
 * Exercises ConfigStore in memory, without a settings file: which names it accepts, the order it
 * lists them in, and what its readers return for present, missing, cut or odd values. ZARVEL_DEBUG
 * is set during static initialization, ahead of the test bodies, because the name test compares
 * the trace on stderr as well as the result.
 */
#include "toolkit/configstore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/environment.h"

using toolkit::ConfigStore;

// The refused-name trace is debug output, which is only written when
// ZARVEL_DEBUG is set before its first use.
static const bool g_debugOn = platform::SetEnvironmentValue("ZARVEL_DEBUG", "1");

TEST(ConfigStore, KeepsKeysInByteOrderWithLetterCaseApart) {
  ConfigStore store;
  // The second "a" replaces the first instead of adding an entry; in ASCII the capitals (65, 66)
  // come before the underscore (95) and the small letters (from 97).
  for (const char* key : {"b", "a", "B", "_x", "A", "a"}) ASSERT_TRUE(store.SetString(key, key));
  std::string order;
  for (const auto& [key, value] : store.Entries()) order += key + ",";
  EXPECT_EQ(order, "A,B,_x,a,b,");
}

TEST(ConfigStore, RefusesNamesOutsideTheAllowedCharacters) {
  struct Case {
    const char* name;
    bool legal;
  };
  const Case cases[] = {
      {"public data/Main window W", true}, {"a|b_c (2) #%", true}, {"tab\there\r\n", true},
      {"caf\xc3\xa9", false},              {"bell\x07", false},    {"del\x7f", false},
  };
  for (const Case& c : cases) {
    ConfigStore store;
    testing::internal::CaptureStderr();
    EXPECT_EQ(store.SetString(c.name, "v"), c.legal) << c.name;
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace, c.legal ? "" : "illegal name given\n") << c.name;
    EXPECT_EQ(store.Entries().size(), c.legal ? 1u : 0u) << c.name;
  }
}

TEST(ConfigStore, NullValueDeletesAndLengthsCountTheTerminator) {
  ConfigStore store;
  store.SetString("k", "hello");
  EXPECT_EQ(store.GetDataLength("k"), 6);
  EXPECT_EQ(store.GetDataLength("missing"), 0);
  store.SetString("k", "");
  // An empty value counts 1 and a missing one 0, so the length alone tells them apart.
  EXPECT_EQ(store.GetDataLength("k"), 1);
  store.SetString("k", nullptr);
  EXPECT_EQ(store.GetDataLength("k"), 0);
  EXPECT_TRUE(store.Entries().empty());
}

TEST(ConfigStore, GetStringCutsToTheBufferAndFallsBackToTheDefault) {
  ConfigStore store;
  store.SetString("k", "abcdef");
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold "abc" and the terminator; the result is still true, as it tells that the key
  // exists, not that the value fitted.
  EXPECT_TRUE(store.GetString("k", buffer, sizeof buffer, "def"));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_FALSE(store.GetString("other", buffer, sizeof buffer, "de"));
  EXPECT_STREQ(buffer, "de");
  EXPECT_FALSE(store.GetString("other", buffer, sizeof buffer, nullptr));
  EXPECT_STREQ(buffer, "");
}

TEST(ConfigStore, GetIntReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"42", 42},         {"  -7 apples", -7},         {"12abc", 12},
                        {"abc", 0},         {"", 0},                     {"99999999999", INT_MAX},
                        {"-99999999999", INT_MIN}, {"0x1f", 0}};
  ConfigStore store;
  for (const Case& c : cases) {
    store.SetString("n", c.text);
    // The fallback 5 is for a missing key only: "abc" is present and reads as 0, and "0x1f" stops
    // at the x.
    EXPECT_EQ(store.GetInt("n", 5), c.value) << c.text;
  }
  EXPECT_EQ(store.GetInt("missing", 5), 5);
  store.SetInt("n", -123);
  EXPECT_EQ(store.Entries()[0].second, "-123");
}
