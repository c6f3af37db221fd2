#pragma once
// The kernel-streaming library's two outlets: a levelled debug trace (1
// errors … 6 function returns), printed through the platform's debugger
// output only up to the threshold, which is 0 — nothing — unless raised;
// and the reporting hook for the streamer-level texts, which discards them
// unless someone listens.
enum : int { kKsTraceError = 1, kKsTraceWarning = 2, kKsTraceInfo = 3, kKsTraceBlab = 4, kKsTraceEnter = 5,
             kKsTraceReturn = 6 };

void SetKsTraceLevel(int level);
void KsTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

typedef void (*KsReportHook)(const char* text);
// Null restores the default, which discards.
void SetKsReportHook(KsReportHook hook);
void KsReport(const char* text);

// Results of the library: 0, or one of these.
constexpr int S_OK = 0;
constexpr int E_FAIL = static_cast<int>(0x80004005u);
constexpr int E_OUTOFMEMORY = static_cast<int>(0x8007000Eu);
