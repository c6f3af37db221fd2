#include "client/fxprocessor.h"

#include <cfenv>
#include <cstdio>
#include <filesystem>

#include "engine/intervalclient.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/paths.h"

namespace guiclient {
namespace {

// plimb.so on Linux, plimb.dll on Windows.
const std::string kModuleName = std::string("plimb") + platform::kModuleSuffix;

// What creating, processing and destroying call; the editor entries may be
// missing (the channel then has no editor).
bool Complete(const EffectsApi& api) {
  return api.createInstance && api.destroy && api.setRootFolder && api.setName && api.setFormat && api.prepare &&
         api.release && api.process && api.beforeProcess && api.setActive && api.beforeClose && api.loadPreset &&
         api.savePreset;
}

// A relative folder is taken from the program's own folder: read against
// the current folder it would load whatever module lies where the client was
// started. The build's default is of this kind, so that an installed tree
// finds its module wherever it was installed.
std::string FromProgramFolder(const std::string& folder) {
  std::filesystem::path path = platform::PathFromUtf8(folder);
  if (path.is_relative()) path = platform::PathFromUtf8(platform::GetProgramFolder()) / path;
  path = path.lexically_normal();
  if (!path.has_filename()) path = path.parent_path();  // "a/b/" normalises to "a/b/"
  return platform::Utf8FromPath(path);
}

}  // namespace

FxProcessor::~FxProcessor() { Unload(); }

int FxProcessor::Load(const std::string& installFolder) {
  Unload();
  if (installFolder.empty()) return kNotConfigured;
  const std::string folder = FromProgramFolder(installFolder);
  m_module = platform::LoadModule(folder + "/" + kModuleName);
  if (!m_module) {
    platform::DebugOutput("%s\n", platform::ModuleError().c_str());
    // Beside the program rather than in the current folder: a module lying
    // in whatever folder the client was started from would run as ours.
    m_module = platform::LoadModule(platform::GetProgramFolder() + "/" + kModuleName);
  }
  if (!m_module) {
    platform::DebugOutput("%s\n", platform::ModuleError().c_str());
    return kNoModule;
  }
  const auto* api = static_cast<const EffectsApi*>(platform::ModuleSymbol(m_module, kEffectsApiSymbol));
  int result = kLoaded;
  if (!api) {
    result = kNoEntry;
  } else if (api->version != kEffectsApiVersion) {
    result = kBadVersion;
  } else if (!Complete(*api)) {
    result = kIncomplete;
  }
  if (result != kLoaded) {
    platform::DebugOutput("effects processor unavailable (%d)\n", result);
    platform::UnloadModule(m_module);
    m_module = nullptr;
    return result;
  }
  m_api = api;
  m_installFolder = folder;
  // An installed module's folder is the system's: a user's channel presets
  // written there would be lost at every exit, so they live with the user's
  // settings instead.
  m_presetFolder = platform::IsWritableFolder(folder) ? folder : platform::GetSettingsFolder();
  return kLoaded;
}

void FxProcessor::Unload() {
  if (!m_module) return;
  if (m_liveInstances > 0) {
    platform::DebugOutput("effects processor kept loaded: %d instances left\n", m_liveInstances);
    return;
  }
  m_api = nullptr;
  platform::UnloadModule(m_module);
  m_module = nullptr;
}

std::string FxProcessor::PresetPath(int n) const {
  char name[32];
  std::snprintf(name, sizeof name, "/zarvel.p%02d", n);
  return m_presetFolder + name;
}

bool FxProcessor::CreateForChannel(engine::IntervalClient* client, int n, int sampleRate) {
  if (!m_api) return false;
  // A second instance would push the first out of the engine unsaved.
  if (InstanceOf(client, n)) return true;
  const EffectsHandle h = m_api->createInstance();
  if (!h) return false;
  ++m_liveInstances;
  auto* instance = new Instance{m_api, h};
  m_api->setRootFolder(h, m_installFolder.c_str());
  m_api->prepare(h);
  m_api->setActive(h, 1, 1, -1);
  m_api->setFormat(h, sampleRate > 0 ? sampleRate : kNoDeviceSampleRate, 1, 33);
  char title[40];
  std::snprintf(title, sizeof title, "zarvel channel #%02d", n + 1);
  m_api->setName(h, "", title);
  m_api->loadPreset(h, PresetPath(n).c_str());
  client->SetLocalChannelProcessor(n, &ProcessCallback, instance);
  if (InstanceOf(client, n) != instance) {
    DestroyInstance(instance, n);
    return false;
  }
  return true;
}

const FxProcessor::Instance* FxProcessor::InstanceOf(const engine::IntervalClient* client, int n) const {
  engine::ChannelProcessCallback callback = nullptr;
  void* user = nullptr;
  client->GetLocalChannelProcessor(n, &callback, &user);
  return callback == &ProcessCallback ? static_cast<const Instance*>(user) : nullptr;
}

void FxProcessor::DestroyForChannel(engine::IntervalClient* client, int n) {
  auto* instance = const_cast<Instance*>(InstanceOf(client, n));
  if (!instance) return;
  // The engine runs the callback under its channel lock, which this takes:
  // once it returns, the audio thread is done with the instance.
  client->SetLocalChannelProcessor(n, nullptr, nullptr);
  DestroyInstance(instance, n);
}

void FxProcessor::DestroyInstance(Instance* instance, int n) {
  const EffectsApi* api = instance->api;
  const EffectsHandle h = instance->handle;
  api->savePreset(h, PresetPath(n).c_str());
  api->beforeClose(h);
  api->setActive(h, -1, -1, 1);
  api->release(h);
  api->destroy(h);
  delete instance;
  --m_liveInstances;
}

void FxProcessor::ApplySampleRate(const engine::IntervalClient* client, int n, int sampleRate) {
  if (const Instance* instance = InstanceOf(client, n))
    instance->api->setFormat(instance->handle, sampleRate > 0 ? sampleRate : kNoDeviceSampleRate, 1, 33);
}

void* FxProcessor::EditFx(const engine::IntervalClient* client, int n, void* parent, bool* created) {
  if (created) *created = false;
  const Instance* instance = InstanceOf(client, n);
  if (!instance) return nullptr;
  const EffectsApi* api = instance->api;
  if (api->editorWindow) {
    if (void* open = api->editorWindow(instance->handle)) return open;
  }
  if (!api->createEditor) return nullptr;
  void* window = api->createEditor(instance->handle, parent);
  if (window && created) *created = true;
  return window;
}

void FxProcessor::Tick(const engine::IntervalClient* client, int n) {
  const Instance* instance = InstanceOf(client, n);
  if (instance && instance->api->editorTick) instance->api->editorTick(instance->handle);
}

void FxProcessor::ProcessCallback(float* samples, int frames, void* user) {
  const auto* instance = static_cast<const Instance*>(user);
  if (!instance || !instance->handle) return;
  const int saved = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  instance->api->beforeProcess(instance->handle, samples, frames * static_cast<int>(sizeof(float)));
  instance->api->process(instance->handle, samples, frames);
  std::fesetround(saved);
}

}  // namespace guiclient
