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

void ClearAudioOpenFailure() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_text.clear();
}

std::string AudioOpenFailureText() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_text.empty() ? std::string(kAudioOpenFailedText) : g_text;
}
