/*
 * Checks the conversion between hex text and bytes in both directions, including that a rejected
 * text leaves the output untouched.
 */
#include "platform/hextext.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

TEST(HexText, ReadsWholeTextsOfEitherCaseAndNothingElse) {
  struct Case {
    const char* text;
    size_t count;
    bool ok;
    const char* bytes;  // what out holds afterwards (it starts as "**")
  } cases[] = {
      {"00ff", 2, true, "\x00\xff"},
      {"aB9c", 2, true, "\xab\x9c"},
      {"0g00", 2, false, "**"},
      {"00/0", 2, false, "**"},
      {"00:0", 2, false, "**"},
      {"00@0", 2, false, "**"},
      {"00`0", 2, false, "**"},
      {"00f", 2, false, "**"},   // the terminator is not a digit; nothing past it is read
      {"", 2, false, "**"},
      {"7f00", 1, true, "\x7f*"},  // only 2 * count characters count
      {"", 0, true, "**"},
  };
  // The rejected characters sit right beside the accepted ranges in ASCII: '/' before '0', ':'
  // after '9', '@' before 'A', '`' before 'a' and 'g' after 'f'. In "00/0" the first byte is
  // valid, yet nothing may be written.
  for (const Case& c : cases) {
    char out[2] = {'*', '*'};
    EXPECT_EQ(HexToBytes(c.text, c.count, out), c.ok) << c.text;
    // The explicit length 2 is needed because the first row's bytes begin with a zero.
    EXPECT_EQ(std::string(out, 2), std::string(c.bytes, 2)) << c.text;
  }
}

TEST(HexText, WritesTwoDigitsAByteHighFirst) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(BytesToHex(bytes, 4), "000fa5ff");
  EXPECT_EQ(BytesToHex(bytes, 4, true), "000FA5FF");
  unsigned char back[4] = {};
  ASSERT_TRUE(HexToBytes(BytesToHex(bytes, 4, true).c_str(), 4, back));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), std::string(reinterpret_cast<const char*>(bytes), 4));
}
