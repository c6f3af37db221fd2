/*
 * Trims text and reads whole decimal integers without regard to the locale.
 */
#include "platform/textparse.h"

#include <charconv>

namespace platform {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string TrimBlanks(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool ParseIntInRange(std::string_view text, int lo, int hi, int* out) {
  int value = 0;
  const char* last = text.data() + text.size();
  // from_chars stops at the first character it cannot use: "12x" leaves stop before last and is
  // refused. Empty text and overflow set error.
  const auto [stop, error] = std::from_chars(text.data(), last, value, 10);
  if (error != std::errc() || stop != last || value < lo || value > hi) return false;
  *out = value;
  return true;
}

}  // namespace platform
