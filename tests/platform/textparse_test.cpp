/*
 * Checks trimming of blanks and strict parsing of whole numbers within a range.
 */
#include "platform/textparse.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace platform;

TEST(TextParse, TrimsBlanksAtBothEndsOnly) {
  // The fields are std::string and not char pointers because one row contains a zero byte, which
  // must survive as content.
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"a", "a"},
      {"  key = value \r", "key = value"},
      {"\n\tx\t\n", "x"},
      {"a\x0b", "a\x0b"},  // other control bytes are content
      {std::string("a\0b ", 4), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(TextParse, WholeNumbersInRange) {
  // Both limits belong to the range. Leading zeros and a minus sign are accepted, but a plus sign,
  // blanks, or anything after the digits makes the whole text invalid. Numbers too large for an
  // int are refused and do not wrap around.
  struct Case {
    const char* text;
    int lo, hi;
    bool ok;
    int value;
  } cases[] = {
      {"120", 20, 400, true, 120},
      {"20", 20, 400, true, 20},
      {"400", 20, 400, true, 400},
      {"19", 20, 400, false, 0},
      {"401", 20, 400, false, 0},
      {"0120", 20, 400, true, 120},
      {"-5", -10, 10, true, -5},
      {"-0", 0, 1, true, 0},
      {"2147483647", INT_MIN, INT_MAX, true, INT_MAX},
      {"-2147483648", INT_MIN, INT_MAX, true, INT_MIN},
      {"2147483648", INT_MIN, INT_MAX, false, 0},
      {"99999999999", 1, 65535, false, 0},
      {"", 0, 10, false, 0},
      {"-", 0, 10, false, 0},
      {"+5", 0, 10, false, 0},
      {" 5", 0, 10, false, 0},
      {"5 ", 0, 10, false, 0},
      {"44k", 0, 100000, false, 0},
      {"0x10", 0, 100, false, 0},
      {"1e3", 0, 10000, false, 0},
      {"5.0", 0, 10, false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -77, so finding it afterwards proves that a failed parse wrote nothing.
    int out = -77;
    EXPECT_EQ(ParseIntInRange(c.text, c.lo, c.hi, &out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : -77) << '"' << c.text << '"';
  }
}
