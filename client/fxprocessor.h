#pragma once
// The external effects processor: the module "plimb.so", loaded once at
// program start, and one processor instance per local channel whose FX
// switch is on, installed as that channel's process callback in the engine.
//
// GUI thread only, except ProcessCallback, which the engine calls on the
// audio thread. The windows ("edit fx..." and its timer) call EditFx and
// Tick; this class shows nothing itself.
#include <string>

#include "modules/effectsapi.h"
#include "platform/module.h"

namespace engine {
class IntervalClient;
}

namespace guiclient {

class FxProcessor {
 public:
  enum LoadResult {
    kLoaded = 0,
    kNotConfigured = 1,  // no install folder given: nothing loaded, as asked
    kNoModule = -1,      // neither the folder's nor the program folder's module loads
    kNoEntry = -2,       // the module exports no "PlimbatoxAPI"
    kBadVersion = -3,    // the table's first word is not the version we speak
    kIncomplete = -4,    // the table lacks an entry the channels need
  };

  static constexpr int kNoDeviceSampleRate = 44100;
  // The editor's periodic timer: its id on the editor window and its period.
  static constexpr int kEditorTimerId = 1;
  static constexpr int kEditorTimerMs = 40;

  // What the engine's process user points at for a channel with an instance.
  struct Instance {
    const EffectsApi* api;
    EffectsHandle handle;
  };

  FxProcessor() = default;
  // Unloads the module; destroy every channel's instance first.
  ~FxProcessor();
  FxProcessor(const FxProcessor&) = delete;
  FxProcessor& operator=(const FxProcessor&) = delete;

  // At program start, with the "Plimbatox install dir" setting: an empty
  // folder loads nothing; otherwise folder + "/plimb.so", failing that
  // plimb.so beside the program (never from the current folder). A relative
  // folder is taken from the program's folder. Anything but kLoaded leaves the
  // processor unavailable.
  int Load(const std::string& installFolder);
  bool IsLoaded() const { return m_api != nullptr; }
  // Last at shutdown. A module that still has instances stays loaded, since
  // their code is still installed in the engine.
  void Unload();

  // Makes channel n's instance (sampleRate 0 or less: no device) and installs
  // it on the engine. False when the processor is unavailable, the module
  // made no instance, or the engine has no channel n (the instance is taken
  // down again). A channel that has one keeps it.
  bool CreateForChannel(engine::IntervalClient* client, int n, int sampleRate);
  // Takes channel n's process callback away, then saves the preset and
  // destroys the instance. Nothing when the channel has none of ours.
  void DestroyForChannel(engine::IntervalClient* client, int n);
  // Channel n's instance, or null.
  const Instance* InstanceOf(const engine::IntervalClient* client, int n) const;
  // After each connect, the current device's rate (0 or less: no device).
  void ApplySampleRate(const engine::IntervalClient* client, int n, int sampleRate);

  // "edit fx...": channel n's open editor, or a new one under parent (a
  // QWidget*), for the caller to show and bring to the front. *created tells
  // whether it is new, so that the caller starts the 40 ms timer on it. Null
  // when the channel has no instance or the module makes no editor.
  void* EditFx(const engine::IntervalClient* client, int n, void* parent, bool* created);
  // The editor's 40 ms timer for channel n.
  void Tick(const engine::IntervalClient* client, int n);

  // Channel n's preset file: "%s/zarvel.p%02d" of the install folder (made
  // absolute) and n; of the settings folder when this user may not write in
  // the install folder.
  std::string PresetPath(int n) const;
  // The engine's process callback: the module's two entries on the block in
  // place, with the rounding set to truncation and put back afterwards.
  static void ProcessCallback(float* samples, int frames, void* user);

 private:
  void DestroyInstance(Instance* instance, int n);

  platform::ModuleHandle m_module = nullptr;
  const EffectsApi* m_api = nullptr;
  std::string m_installFolder;
  std::string m_presetFolder;
  int m_liveInstances = 0;
};

}  // namespace guiclient
