#include "streamer/openfailure.h"

#include <mutex>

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
  if (reason.empty()) return;
  // Without a sound card the JACK server is the way to sound, and its
  // module is the one entry under ASIO.
  ReportAudioOpenFailure("The audio device could not be opened: " + reason +
                         ". Choose another device in Options > Audio configuration, or start a JACK server and "
                         "choose the JACK module under ASIO.");
}

void ReportAsioOpenFailure(bool moduleLoaded) {
  ReportAudioOpenFailure(moduleLoaded
                             ? "The audio device could not be opened: the JACK module under ASIO found no JACK server "
                               "to join, or the server refused its channels. Start a JACK server and connect again, "
                               "or choose another audio system in Options > Audio configuration."
                             : "The audio device could not be opened: the JACK module under ASIO (zvasiodrv.so) is "
                               "not installed beside the program. Choose another audio system in Options > Audio "
                               "configuration.");
}

void ClearAudioOpenFailure() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_text.clear();
}

std::string AudioOpenFailureText() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_text.empty() ? std::string(kAudioOpenFailedText) : g_text;
}
