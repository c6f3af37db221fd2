/*
 * Loads an external streamer module on demand and forwards two requests to it, one for an audio
 * streamer and one for a settings page. Both go through LoadOnce, which looks up the entry points
 * under a lock and keeps them in file-level pointers. A pointer that is still null makes its
 * request return null.
 */
#include "audio/asiomodule.h"

#include <mutex>

#include "audio/audiodevice.h"
#include "platform/debug.h"
#include "platform/module.h"
#include "platform/paths.h"

namespace {

const std::string kModuleName = std::string("zvasiodrv") + platform::kModuleSuffix;

std::mutex g_moduleLock;
platform::ModuleHandle g_module = nullptr;
CreateAsioStreamerFunction g_createStreamer = nullptr;
CreateAsioConfigDialogFunction g_createPage = nullptr;

void LoadOnce() {
  std::lock_guard<std::mutex> lock(g_moduleLock);
  // Once a module is loaded its symbols are not looked up again, so an entry point it lacked stays
  // null.
  if (g_module) return;
  g_module = platform::LoadModule(AsioModulePath());
  if (!g_module) {
    platform::DebugOutput("%s\n", platform::ModuleError().c_str());
    g_module = platform::LoadModule(kModuleName);
  }
  if (!g_module) {
    platform::DebugOutput("%s\n", platform::ModuleError().c_str());
    return;
  }
  g_createStreamer =
      reinterpret_cast<CreateAsioStreamerFunction>(platform::ModuleSymbol(g_module, "create_asio_streamer"));
  g_createPage =
      reinterpret_cast<CreateAsioConfigDialogFunction>(platform::ModuleSymbol(g_module, "create_asio_configdlg"));
  // Optional: a module without this symbol still loads and simply gets no stop callback.
  if (auto setStop = reinterpret_cast<SetAsioStopCallbackFunction>(
          platform::ModuleSymbol(g_module, "set_asio_stop_callback")))
    setStop(&NoteAudioStreamerStopped);
}

}  // namespace

std::string AsioModulePath() { return platform::GetProgramFolder() + "/" + kModuleName; }

bool AsioStreamerModuleLoaded() {
  std::lock_guard<std::mutex> lock(g_moduleLock);
  return g_createStreamer != nullptr;
}

AudioStreamer* CreateAsioStreamer(const char* configuration, AudioProcessCallback callback) {
  LoadOnce();
  if (!g_createStreamer) return nullptr;
  // The entry point takes the address of a pointer, so it is given a local one.
  char* text = const_cast<char*>(configuration);
  return g_createStreamer(&text, callback);
}

void* CreateAsioConfigPage(void* parentDialog, int* settings) {
  LoadOnce();
  return g_createPage ? g_createPage(parentDialog, settings) : nullptr;
}
