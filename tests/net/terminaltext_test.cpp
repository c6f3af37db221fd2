// Text from someone else as every program of ours shows it on a terminal.
#include "net/terminaltext.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalSafe, NothingThatSteersATerminalGetsThrough) {
  struct Case {
    const char* what;
    std::string in;
    bool keepNewlines;
    std::string out;
  } cases[] = {
      {"plain text", "ann plays", false, "ann plays"},
      {"ASCII controls", "a\nb\rc\x1b" "[2J\a\x7f", false, "a?b?c?[2J??"},
      {"NUL", std::string("nul\0end", 7), true, "nul?end"},
      {"line ends kept", "line 1\r\nline 2\n\rx\r", true, "line 1\nline 2\n?x?"},
      {"line ends not kept", "a\r\nb\nc", false, "a??b?c"},
      {"C1 controls as UTF-8", "x\xC2\x80" "y\xC2\x85" "z\xC2\x9B" "31m", false, "x?y?z?31m"},
      {"C1 controls as raw bytes", "\x9B" "31mred \x80\x9F", false, "?31mred ??"},
      {"bidi overrides", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", false, "?????"},
      {"bidi isolates", "a\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9" "b", false, "a????b"},
      {"letters and signs next to them stay",
       "\xC2\xA0\xC3\xA9\xE2\x80\xA9\xE2\x81\xA5\xE2\x80\x94\xF0\x9F\x8E\xB8", false,
       "\xC2\xA0\xC3\xA9\xE2\x80\xA9\xE2\x81\xA5\xE2\x80\x94\xF0\x9F\x8E\xB8"},
      {"Latin-1 letters stay", "caf\xE9 \xFF", false, "caf\xE9 \xFF"},
      // A sequence cut short, or in a form no encoder makes, is bytes taken
      // one by one: its lead stays, a stray continuation in the C1 range goes.
      {"a sequence cut short", "end\xE2\x80", false, "end\xE2?"},
      {"overlong C1", "\xE0\x82\x9B" "x", false, "\xE0??x"},
      {"surrogate", "\xED\xA0\x80", false, "\xED\xA0?"},
  };
  for (const Case& c : cases) EXPECT_EQ(net::TerminalSafe(c.in, c.keepNewlines), c.out) << c.what;
}

}  // namespace
