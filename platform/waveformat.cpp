/*
 * Derives the byte sizes of a PCM format and publishes a header's completion.
 */
#include "platform/wave.h"

namespace platform {

WaveFormat MakePcmFormat(int channels, int sampleRate, int bitsPerSample) {
  WaveFormat f;
  f.channels = channels;
  f.sampleRate = sampleRate;
  f.bitsPerSample = bitsPerSample;
  // 24-bit stereo gives 24 / 8 * 2 = 6 bytes per frame.
  f.blockAlign = bitsPerSample / 8 * channels;
  f.avgBytesPerSecond = f.blockAlign * sampleRate;
  return f;
}

void MarkWaveHeaderDone(WaveHeader* h) {
  uint32_t f = h->flags.load(std::memory_order_relaxed);
  // One exchange, so a poller never sees the header both done and queued.
  while (!h->flags.compare_exchange_weak(f, (f | kWaveHeaderDone) & ~kWaveHeaderInQueue, std::memory_order_release,
                                         std::memory_order_relaxed)) {
  }
}

}  // namespace platform
