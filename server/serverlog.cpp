#include "server/serverlog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace server {

namespace {
bool g_logQuiet = false;
}  // namespace

void SetServerLogQuiet(bool quiet) { g_logQuiet = quiet; }

void ServerLog(const char* format, ...) {
  if (g_logQuiet) return;
  char stamp[32];
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  va_list args;
  va_start(args, format);
  char line[2048];
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "[%s] %s\n", stamp, line);
}

}  // namespace server
