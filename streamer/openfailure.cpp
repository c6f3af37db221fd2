/*
 * Keeps the text of the latest failed open in one string, which a mutex guards because reports and
 * reads may come from different threads. The two specific reports build their sentence and hand it
 * to ReportAudioOpenFailure, which replaces whatever was there.
 */
#include "streamer/openfailure.h"

#include <mutex>

#include "platform/module.h"
#include "streamer/openhints.h"

const char kAudioOpenFailedText[] =
    "The audio device could not be opened. Maybe it's in use already? Or you can try turning it off and on.";
const char kAudioOpenFailedCaption[] = "Error opening audio device";

namespace {
std::mutex g_lock;
std::string g_text;
}  // namespace

void ReportAudioOpenFailure(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_text = text;
}

void ReportDeviceOpenFailure(const std::string& reason) {
  // Returns before touching the text, so an earlier, more exact report survives.
  if (reason.empty()) return;
  ReportAudioOpenFailure("The audio device could not be opened: " + reason +
                         ". Choose another device in Options > Audio configuration" + kOtherAudioWay);
}

void ReportAsioOpenFailure(bool moduleLoaded) {
  const std::string opened = "The audio device could not be opened: ";
  ReportAudioOpenFailure(moduleLoaded ? opened + kAsioModuleOpenedNothing
                                      : opened + kAsioModuleName + " (zvasiodrv" + platform::kModuleSuffix +
                                            ") is not installed beside the program. Choose another audio system in "
                                            "Options > Audio configuration.");
}

void ClearAudioOpenFailure() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_text.clear();
}

std::string AudioOpenFailureText() {
  std::lock_guard<std::mutex> lock(g_lock);
  // The copy is made while the lock is held, so the caller's string is unaffected by a later
  // report.
  return g_text.empty() ? std::string(kAudioOpenFailedText) : g_text;
}
