/*
 * Filters and formats trace lines for the debugger, and sends failure texts to a replaceable hook.
 */
#include "ks/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/debug.h"

namespace {
std::atomic<KsReportHook> g_reportHook{nullptr};

int TraceLevel() {
  // Read once, at the first trace; text that is not a number counts as 0.
  static const int level = [] {
    const char* text = std::getenv("ZARVEL_DEBUG_LEVEL");
    return text ? std::atoi(text) : 0;
  }();
  return level;
}
}  // namespace

void KsTrace(int level, const char* format, ...) {
  if (level > TraceLevel()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  platform::DebugOutput("%s\n", text);
}

void SetKsReportHook(KsReportHook hook) { g_reportHook.store(hook); }

void KsReport(const char* text) {
  // One load serves test and call, so a concurrent reset cannot make it null between.
  if (KsReportHook hook = g_reportHook.load())
    hook(text);
  else
    platform::DebugOutput("%s", text);
}
