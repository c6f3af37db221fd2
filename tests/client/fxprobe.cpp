// A processor module that only writes down how the host calls it, for
// checking the host's call order, arguments and rounding mode. Built as
// plimb.so in folders of its own, once per variant:
//   PROBE_VERSION     the table's first word (the right one by default)
//   PROBE_NO_ENTRY    exports its table under another name
//   PROBE_NO_PROCESS  a table without its process entry
#include <cfenv>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "modules/effectsapi.h"

#ifndef PROBE_VERSION
#define PROBE_VERSION kEffectsApiVersion
#endif

namespace {

std::string g_log;
int g_handle = 0;

void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_log += line;
  g_log += '\n';
}

const char* Rounding() {
  switch (std::fegetround()) {
    case FE_TOWARDZERO: return "towardzero";
    case FE_TONEAREST: return "nearest";
    case FE_UPWARD: return "upward";
    case FE_DOWNWARD: return "downward";
  }
  return "?";
}

EffectsHandle Create() {
  Note("create");
  return &g_handle;
}
void Destroy(EffectsHandle) { Note("destroy"); }
void SetRootFolder(EffectsHandle, const char* f) { Note("setRootFolder %s", f); }
void SetName(EffectsHandle, const char* name, const char* title) { Note("setName '%s' '%s'", name, title); }
void SetFormat(EffectsHandle, int rate, int a, int b) { Note("setFormat %d %d %d", rate, a, b); }
void Prepare(EffectsHandle) { Note("prepare"); }
void Release(EffectsHandle) { Note("release"); }
[[maybe_unused]] void Process(EffectsHandle, float* s, int frames) {
  Note("process %d %s", frames, Rounding());
  for (int i = 0; i < frames; ++i) s[i] += 1.0f;
}
void BeforeProcess(EffectsHandle, float*, int bytes) { Note("beforeProcess %d %s", bytes, Rounding()); }
void Tick(EffectsHandle) { Note("editorTick"); }
void SetActive(EffectsHandle, int a, int b, int c) { Note("setActive %d %d %d", a, b, c); }
void* CreateEditor(EffectsHandle, void* parent) {
  Note("createEditor");
  return parent;
}
void* EditorWindow(EffectsHandle) {
  Note("editorWindow");
  return nullptr;
}
void BeforeClose(EffectsHandle) { Note("beforeClose"); }
int LoadPreset(EffectsHandle, const char* f) {
  Note("loadPreset %s", f);
  return 0;
}
int SavePreset(EffectsHandle, const char* f) {
  Note("savePreset %s", f);
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* ProbeLog() { return g_log.c_str(); }
extern "C" __attribute__((visibility("default"))) void ProbeClear() { g_log.clear(); }

#ifdef PROBE_NO_ENTRY
#define PROBE_TABLE PlimbatoxApi
#else
#define PROBE_TABLE PlimbatoxAPI
#endif
#ifdef PROBE_NO_PROCESS
#define PROBE_PROCESS nullptr
#else
#define PROBE_PROCESS Process
#endif
extern "C" __attribute__((visibility("default"))) const EffectsApi PROBE_TABLE = {
    PROBE_VERSION, Create,  Destroy,       SetRootFolder, SetName,   SetFormat,   Prepare,     nullptr, Release,
    PROBE_PROCESS, BeforeProcess, Tick,    SetActive,     nullptr,   CreateEditor, EditorWindow, BeforeClose,
    LoadPreset,    SavePreset,
};
