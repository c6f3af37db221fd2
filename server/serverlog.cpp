#include "server/serverlog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"

namespace server {

namespace {
bool g_logQuiet = false;
}  // namespace

void SetServerLogQuiet(bool quiet) { g_logQuiet = quiet; }

void ServerLog(const char* format, ...) {
  if (g_logQuiet) return;
  char stamp[32];
  tm local{};
  platform::LocalCalendarTime(platform::CalendarSeconds(), &local);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  va_list args;
  va_start(args, format);
  char line[2048];
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "[%s] %s\n", stamp, line);
}

namespace {

// Length of the UTF-8 sequence at text[i] that a terminal would act on
// rather than show: a C1 control (U+0080-U+009F) or a bidi override or
// isolate (U+202A-U+202E, U+2066-U+2069), which reorder the rest of the line.
size_t SteeringSequence(const std::string& text, size_t i) {
  const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  if (at(i) == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) return 2;
  if (at(i) != 0xE2) return 0;
  if (at(i + 1) == 0x80 && at(i + 2) >= 0xAA && at(i + 2) <= 0xAE) return 3;
  if (at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9) return 3;
  return 0;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x20 || c == 0x7F ? 1 : SteeringSequence(text, i);
    out += n ? '?' : static_cast<char>(c);
    i += n ? n : 1;
  }
  return out;
}

}  // namespace server
