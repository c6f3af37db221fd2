// plimb.so (plimb.dll on Windows): the effects processor module. Exports
// the function table "PlimbatoxAPI"; each instance processes one local
// channel. PLIMB_EXPORT, from the build, is how this system marks an export.
#include <string>

#include "modules/effectsapi.h"
#include "modules/plimb/plimbeditor.h"
#include "modules/plimb/plimbinstance.h"
#include "modules/plimb/plimbpreset.h"

namespace {

using plimb::Instance;

// Holds only for handles that CreateInstance gave out; null stays null, so callers test the handle
// before using the result.
Instance* Of(EffectsHandle h) { return static_cast<Instance*>(h); }

EffectsHandle CreateInstance() { return new Instance; }

void Destroy(EffectsHandle h) {
  if (!h) return;
  // The editor goes before the instance, because its destructor still writes to m_editor there.
  plimb::CloseEditor(Of(h));
  delete Of(h);
}

void SetRootFolder(EffectsHandle h, const char* folder) {
  // A null pointer becomes an empty string, since std::string cannot be assigned from null.
  if (h) Of(h)->m_rootFolder = folder ? folder : "";
}

void SetName(EffectsHandle h, const char*, const char* title) {
  if (h) Of(h)->m_title = title ? title : "";
}

void SetFormat(EffectsHandle h, int sampleRate, int, int) {
  if (h) Of(h)->SetFormat(sampleRate);
}

// A fresh instance is transparent until a preset or the editor says otherwise.
void Prepare(EffectsHandle h) {
  if (h) Of(h)->SetParams(plimb::Params{});
}

void Release(EffectsHandle h) {
  if (!h) return;
  std::lock_guard<std::mutex> hold(Of(h)->m_lock);
  Of(h)->m_active = false;
}

void Process(EffectsHandle h, float* samples, int frames) {
  if (h && samples && frames > 0) Of(h)->Process(samples, frames);
}

void BeforeProcess(EffectsHandle h, float* samples, int bytes) {
  // The size comes in bytes here but in frames in Process: with 4-byte floats, 1024 bytes are 256
  // samples.
  if (h && samples && bytes > 0) Of(h)->Measure(samples, bytes / static_cast<int>(sizeof(float)), Of(h)->m_inputPeak);
}

void EditorTick(EffectsHandle h) {
  if (h) plimb::TickEditor(Of(h));
}

// (1, 1, -1) switches processing on, (-1, -1, 1) off again.
void SetActive(EffectsHandle h, int a, int, int) {
  if (!h) return;
  std::lock_guard<std::mutex> hold(Of(h)->m_lock);
  // The first number alone decides: 1 is on, -1 is off, and so is 0.
  Of(h)->m_active = a > 0;
}

void* CreateEditor(EffectsHandle h, void* parent) { return h ? plimb::CreateEditor(Of(h), parent) : nullptr; }

void* EditorWindow(EffectsHandle h) { return h ? plimb::EditorWindow(Of(h)) : nullptr; }

void BeforeClose(EffectsHandle h) {
  // Destroy may close the editor again later; with m_editor cleared by then, that does nothing.
  if (h) plimb::CloseEditor(Of(h));
}

int LoadPreset(EffectsHandle h, const char* file) {
  if (!h || !file) return 0;
  // Works on a copy, so a file that cannot be read returns 0 and leaves the instance's settings
  // alone.
  plimb::Params p = Of(h)->GetParams();
  if (!plimb::ReadPresetFile(file, &p)) return 0;
  Of(h)->SetParams(p);
  return 1;
}

int SavePreset(EffectsHandle h, const char* file) {
  return h && file && plimb::WritePresetFile(file, Of(h)->GetParams()) ? 1 : 0;
}

}  // namespace

// Filled by position, so the entries must keep the order of EffectsApi's members; nullptr marks
// the two calls plimb does not provide.
extern "C" PLIMB_EXPORT const EffectsApi PlimbatoxAPI = {
    kEffectsApiVersion, CreateInstance, Destroy,   SetRootFolder, SetName,  SetFormat, Prepare,
    nullptr,            Release,        Process,   BeforeProcess, EditorTick, SetActive, nullptr,
    CreateEditor,       EditorWindow,   BeforeClose, LoadPreset,  SavePreset,
};
