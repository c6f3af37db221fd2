/*
 * Opens ALSA PCMs in non-blocking mode, moves interleaved frames through them and lists device
 * names. Reading and writing share one loop, which continues after short transfers, waits in brief
 * slices while the device is not ready and recovers the stream after an error. The stop flag is
 * checked before each attempt, so a transfer can end early and the returned count says how much of
 * the buffer was used.
 */
#include "platform/wavealsa.h"

#include <cerrno>
#include <cstring>

#include "platform/debug.h"

namespace platform {
namespace {

// 24 bits means three packed bytes, which agrees with the blockAlign of MakePcmFormat: 24 / 8 * 2
// channels = 6 bytes per frame.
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
    const snd_pcm_sframes_t n = capture ? snd_pcm_readi(pcm, buffer + moved * frameBytes, frames - moved)
                                        : snd_pcm_writei(pcm, buffer + moved * frameBytes, frames - moved);
    if (n > 0) {
      moved += n;
      waited = 0;
      continue;
    }
    // Only waiting in a row counts towards the limit, as any moved frame sets it back to 0. After
    // 100 slices of 20 ms without a frame the next empty attempt gives up.
    if (n == -EAGAIN || n == 0) {
      if (waited >= timeoutMs) break;
      if (capture && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
      snd_pcm_wait(pcm, 20);
      waited += 20;
      continue;
    }
    // An error that snd_pcm_recover cannot clear ends the transfer; the frames moved before it
    // still count.
    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
      DebugOutput("audio device error: %s\n", snd_strerror(static_cast<int>(n)));
      break;
    }
    // Recovery from an overrun leaves the stream prepared but not running, so capture has to be
    // started again.
    if (capture) snd_pcm_start(pcm);
  }
  return moved;
}

}  // namespace

snd_pcm_t* AlsaOpenPcm(const std::string& name, bool capture, int channels, int sampleRate, int bits,
                       int periodFrames, int periods) {
  const snd_pcm_format_t format = FormatFor(bits);
  if (format == SND_PCM_FORMAT_UNKNOWN || channels < 1 || sampleRate < 1) return nullptr;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                   SND_PCM_NONBLOCK) < 0)
    return nullptr;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_malloc(&hw);
  // The chain stops at the first refusal, and a failed allocation leaves hw null. The rate must
  // match exactly, since nothing here resamples.
  bool ok = hw && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, format) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(channels)) >= 0 &&
            snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(sampleRate), 0) >= 0;
  if (ok) {
    // Period and count are wishes; the device's nearest values are fine.
    snd_pcm_uframes_t period = periodFrames > 0 ? static_cast<snd_pcm_uframes_t>(periodFrames) : 256;
    unsigned count = periods > 1 ? static_cast<unsigned>(periods) : 2;
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    snd_pcm_hw_params_set_periods_near(pcm, hw, &count, &dir);
    ok = snd_pcm_hw_params(pcm, hw) >= 0;
  }
  if (hw) snd_pcm_hw_params_free(hw);
  // The caller owns the PCM only on success; on failure it is closed here.
  if (!ok || snd_pcm_prepare(pcm) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

long AlsaReadFrames(snd_pcm_t* pcm, void* buffer, long frames, int frameBytes, const std::atomic<bool>& stop) {
  return MoveFrames(pcm, true, static_cast<char*>(buffer), frames, frameBytes, stop);
}

long AlsaWriteFrames(snd_pcm_t* pcm, const void* buffer, long frames, int frameBytes, const std::atomic<bool>& stop) {
  // The cast is harmless because the playback branch only reads from the buffer.
  return MoveFrames(pcm, false, const_cast<char*>(static_cast<const char*>(buffer)), frames, frameBytes, stop);
}

// AlsaWave uses positions in this list as device ids, so filtering or reordering it changes which
// device an id opens.
std::vector<std::string> AlsaPcmNames(bool capture) {
  std::vector<std::string> names;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return names;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* ioid = snd_device_name_get_hint(*h, "IOID");
    // A hint without an IOID serves both directions.
    const bool fits = !ioid || strcmp(ioid, capture ? "Input" : "Output") == 0;
    if (name && fits && strcmp(name, "default") != 0) names.emplace_back(name);
    free(name);
    free(ioid);
  }
  snd_device_name_free_hint(hints);
  return names;
}

}  // namespace platform
