#pragma once
// The kernel-streaming library's two outlets, both on the platform's debugger
// output: a levelled trace (1 errors … 6 function returns), printed up to the
// level ZARVEL_DEBUG_LEVEL names (0, nothing, when it is not set), and the
// streamer-level failure texts, which go there too unless a hook listens
// instead.
enum : int { kKsTraceError = 1, kKsTraceWarning = 2, kKsTraceInfo = 3, kKsTraceBlab = 4, kKsTraceEnter = 5,
             kKsTraceReturn = 6 };

void KsTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

typedef void (*KsReportHook)(const char* text);
// Null restores the default, the debugger output.
void SetKsReportHook(KsReportHook hook);
void KsReport(const char* text);

// Results of the library: 0, or one of these.
constexpr int S_OK = 0;
constexpr int E_FAIL = static_cast<int>(0x80004005u);
constexpr int E_OUTOFMEMORY = static_cast<int>(0x8007000Eu);
