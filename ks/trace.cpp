/*
 * Filters debug messages by level and passes report texts to a replaceable hook, keeping both
 * settings in atomics so that any thread may change them.
 */
#include "ks/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/debug.h"

namespace {
std::atomic<int> g_traceLevel{0};
std::atomic<KsReportHook> g_reportHook{nullptr};
}  // namespace

void SetKsTraceLevel(int level) { g_traceLevel.store(level); }

void KsTrace(int level, const char* format, ...) {
  if (level > g_traceLevel.load(std::memory_order_relaxed)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  platform::DebugOutput("%s\n", text);
}

void SetKsReportHook(KsReportHook hook) { g_reportHook.store(hook); }

void KsReport(const char* text) {
  // Loaded once, so the pointer tested is the one called even if the hook is replaced meanwhile.
  if (KsReportHook hook = g_reportHook.load()) hook(text);
}
