/*
 * Writes stamped log lines to standard error and limits how many one source can cause. ServerLog
 * writes at once, while ServerLogFrom finds the window for its source and format in g_windows and
 * then writes the line or only counts it. The counts come out as one sum, either when
 * FlushServerLog finds the window over or when the same source and format log again after it.
 */
#include "server/serverlog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

namespace server {

namespace {
bool g_logQuiet = false;
}  // namespace

void SetServerLogQuiet(bool quiet) { g_logQuiet = quiet; }

namespace {

void WriteLine(const char* format, va_list args) {
  char stamp[32];
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // A longer message is cut to 2047 bytes, as vsnprintf stops at the buffer's size and still ends
  // the text.
  char line[2048];
  vsnprintf(line, sizeof line, format, args);
  std::fprintf(stderr, "[%s] %s\n", stamp, line);
}

void WriteLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Picks the va_list overload, a better match than the ellipsis, so this does not call itself.
  WriteLine(format, args);
  va_end(args);
}

constexpr time_t kRepeatWindowSeconds = 10;
constexpr int kShownPerWindow = 10;
// Sources beyond this many share one entry per kind of line, so that a peer
// with many addresses cannot grow the table either.
constexpr size_t kMaxSources = 4096;
const char kOtherSources[] = "other addresses";

struct Window {
  time_t start = 0;
  int shown = 0;
  long counted = 0;
};
// By source and kind of line (its format).
std::map<std::pair<std::string, const char*>, Window> g_windows;

void Sum(const std::string& source, const Window& w) {
  if (w.counted > 0)
    WriteLine("%ld more like this from %s in the last %lld s", w.counted, source.c_str(),
              static_cast<long long>(kRepeatWindowSeconds));
}

}  // namespace

void ServerLog(const char* format, ...) {
  if (g_logQuiet) return;
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void ServerLogFrom(const std::string& source, const char* format, ...) {
  if (g_logQuiet) return;
  const time_t now = time(nullptr);
  // The format counts by its address, not its text.
  auto key = std::make_pair(source, format);
  auto it = g_windows.find(key);
  if (it != g_windows.end() && now - it->second.start >= kRepeatWindowSeconds) {
    Sum(source, it->second);
    g_windows.erase(it);
    it = g_windows.end();
  }
  if (it == g_windows.end()) {
    if (g_windows.size() >= kMaxSources) key.first = kOtherSources;
    it = g_windows.emplace(key, Window{now, 0, 0}).first;
  }
  Window& w = it->second;
  // Of 25 lines in one window, 10 are written and 15 counted.
  if (w.shown >= kShownPerWindow) {
    ++w.counted;
    return;
  }
  ++w.shown;
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void FlushServerLog() {
  const time_t now = time(nullptr);
  for (auto it = g_windows.begin(); it != g_windows.end();) {
    if (now - it->second.start < kRepeatWindowSeconds) {
      ++it;
      continue;
    }
    Sum(it->first.first, it->second);
    // erase returns the next entry, so the loop never touches the removed one.
    it = g_windows.erase(it);
  }
}

}  // namespace server
