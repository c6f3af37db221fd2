/*
 * Opens ALSA PCM devices, moves interleaved frames through them and lists their names. A caller
 * opens a PCM with AlsaOpenPcm, passes it to the read or write function with a stop flag, and
 * closes it itself. Both directions share one transfer loop, which waits in short slices because
 * the PCM is opened non-blocking. Failure reasons are kept per thread and must be read on the
 * thread that tried to open.
 */
#include "platform/wavealsa.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/debug.h"

namespace platform {
namespace {

thread_local std::string t_openFailure;

// ALSA calls this with printf-style arguments. A message longer than 511 characters is cut, and
// the error text is added only when err is not 0.
void AlsaErrorToDebugOutput(const char* file, int line, const char* function, int err, const char* format, ...) {
  if (!DebugOutputEnabled()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DebugOutput("ALSA %s:%d (%s): %s%s%s\n", file, line, function, text, err ? ": " : "", err ? snd_strerror(err) : "");
}

const char* Direction(bool capture) { return capture ? "capture" : "playback"; }

// The 24-bit case is the packed three-byte layout, so a stereo frame takes 6 bytes, not 8. Other
// widths give UNKNOWN, which AlsaOpenPcm rejects before touching a device.
snd_pcm_format_t FormatFor(int bits) {
  switch (bits) {
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

// The PCM is non-blocking; waiting happens here in slices short enough to
// notice a stop request.
long MoveFrames(snd_pcm_t* pcm, bool capture, char* buffer, long frames, int frameBytes,
                const std::atomic<bool>& stop) {
  constexpr int timeoutMs = 2000;
  long moved = 0;
  int waited = 0;
  while (moved < frames && !stop.load(std::memory_order_relaxed)) {
    // The offset is in bytes while the counts are in frames: after 100 frames of 4 bytes the next
    // transfer starts at byte 400. A short transfer just goes round again for the rest.
    const snd_pcm_sframes_t n = capture ? snd_pcm_readi(pcm, buffer + moved * frameBytes, frames - moved)
                                        : snd_pcm_writei(pcm, buffer + moved * frameBytes, frames - moved);
    if (n > 0) {
      moved += n;
      waited = 0;
      continue;
    }
    if (n == -EAGAIN || n == 0) {
      // The wait budget is 100 slices of 20 ms without progress, and each transferred frame batch
      // resets it. Giving up returns the frames moved so far, so callers must compare the result
      // with what they asked for.
      if (waited >= timeoutMs) break;
      // A capture stream that is only prepared delivers nothing, so waiting on it without starting
      // it would use up the whole budget.
      if (capture && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
      snd_pcm_wait(pcm, 20);
      waited += 20;
      continue;
    }
    // Recovery handles an overrun or underrun, a suspend and an interrupted call; other errors
    // come back negative and end the transfer.
    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
      DebugOutput("audio device error: %s\n", snd_strerror(static_cast<int>(n)));
      break;
    }
    // Recovery leaves the stream prepared but not running. Playback starts again as frames are
    // written, while capture is started here.
    if (capture) snd_pcm_start(pcm);
  }
  return moved;
}

}  // namespace

void RouteAlsaErrorsToDebugOutput() {
  static std::once_flag once;
  // The handler applies to the whole process, so it is installed once however many threads arrive
  // here.
  std::call_once(once, [] { snd_lib_error_set_handler(AlsaErrorToDebugOutput); });
}

std::string AlsaOpenFailure() { return t_openFailure; }
// The reason lasts until the next AlsaOpenPcm on this thread, which clears it on entry.
void SetAlsaOpenFailure(const std::string& reason) { t_openFailure = reason; }

// On success the caller owns the PCM, which is prepared but not started. On failure nothing stays
// open.
snd_pcm_t* AlsaOpenPcm(const std::string& name, bool capture, int channels, int sampleRate, int bits,
                       int periodFrames, int periods) {
  RouteAlsaErrorsToDebugOutput();
  t_openFailure.clear();
  char reason[512];
  const snd_pcm_format_t format = FormatFor(bits);
  if (format == SND_PCM_FORMAT_UNKNOWN || channels < 1 || sampleRate < 1) {
    snprintf(reason, sizeof reason, "%d-bit samples, %d channels at %d Hz cannot be asked of ALSA", bits, channels,
             sampleRate);
    t_openFailure = reason;
    return nullptr;
  }
  snd_pcm_t* pcm = nullptr;
  const int opened =
      snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (opened < 0) {
    if (opened == -EBUSY)
      snprintf(reason, sizeof reason, "the ALSA device '%s' is in use by another program", name.c_str());
    else
      snprintf(reason, sizeof reason, "no ALSA device '%s' for %s (%s)", name.c_str(), Direction(capture),
               snd_strerror(opened));
    t_openFailure = reason;
    return nullptr;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_malloc(&hw);
  // The chain stops at the first refusal. The rate is set exactly, with no nearest match, so a
  // device that cannot run at sampleRate fails here instead of playing at the wrong speed.
  bool ok = hw && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, format) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(channels)) >= 0 &&
            snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(sampleRate), 0) >= 0;
  if (ok) {
    // Period and count are wishes; the device's nearest values are fine.
    snd_pcm_uframes_t period = periodFrames > 0 ? static_cast<snd_pcm_uframes_t>(periodFrames) : 256;
    // At least two periods, so that one can be filled while the device works on the other.
    unsigned count = periods > 1 ? static_cast<unsigned>(periods) : 2;
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    snd_pcm_hw_params_set_periods_near(pcm, hw, &count, &dir);
    ok = snd_pcm_hw_params(pcm, hw) >= 0;
  }
  if (hw) snd_pcm_hw_params_free(hw);
  if (!ok || snd_pcm_prepare(pcm) < 0) {
    snd_pcm_close(pcm);
    snprintf(reason, sizeof reason, "the ALSA device '%s' does not take %d-bit %s at %d Hz with %d channels",
             name.c_str(), bits, Direction(capture), sampleRate, channels);
    t_openFailure = reason;
    return nullptr;
  }
  return pcm;
}

long AlsaReadFrames(snd_pcm_t* pcm, void* buffer, long frames, int frameBytes, const std::atomic<bool>& stop) {
  return MoveFrames(pcm, true, static_cast<char*>(buffer), frames, frameBytes, stop);
}

long AlsaWriteFrames(snd_pcm_t* pcm, const void* buffer, long frames, int frameBytes, const std::atomic<bool>& stop) {
  return MoveFrames(pcm, false, const_cast<char*>(static_cast<const char*>(buffer)), frames, frameBytes, stop);
}

std::vector<std::string> AlsaPcmNames(bool capture) {
  std::vector<std::string> names;
  RouteAlsaErrorsToDebugOutput();
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return names;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* ioid = snd_device_name_get_hint(*h, "IOID");
    // A missing IOID means that the device serves both directions, so it is kept for either.
    const bool fits = !ioid || strcmp(ioid, capture ? "Input" : "Output") == 0;
    if (name && fits && strcmp(name, "default") != 0) names.emplace_back(name);
    // ALSA allocates these strings for the caller; either may be null, which free accepts.
    free(name);
    free(ioid);
  }
  snd_device_name_free_hint(hints);
  return names;
}

}  // namespace platform
