#pragma once
// The streamer of mode 0: a capture and a render pin below any sound
// server, and a device thread in which each completed capture packet is
// converted, handed to the callback, converted back and written to the
// render pin.
#include <atomic>
#include <memory>

#include "ks/enum.h"
#include "platform/thread.h"
#include "streamer/audiostreamer.h"

class KsStreamer final : public AudioStreamer {
 public:
  // Stops the device thread (its packet waits end at once), then pauses,
  // stops and closes both pins.
  ~KsStreamer() override;
  const char* InputChannelName(int index) override;

  // Opens the first suitable capture pin and then the first suitable render
  // pin for 2 channels of bitsPerSample (16, 24 or 32) at sampleRate, and
  // returns a running streamer, or null after releasing what it opened and
  // reporting why (ReportAudioOpenFailure). blockCount and blockSize are
  // clamped in place to the packet limits.
  static AudioStreamer* Create(int sampleRate, int bitsPerSample, int* blockCount, int* blockSize,
                               AudioProcessCallback callback, platform::KsApi& api = platform::SystemKsApi());

 private:
  KsStreamer() = default;
  void Run();

  std::unique_ptr<CKsEnumFilters> m_capture;
  std::unique_ptr<CKsEnumFilters> m_render;
  platform::Thread m_thread;
  std::atomic<int> m_stopRequest{0};
  platform::KsEvent m_stopEvent;
  int m_blockSize = 0;
  std::unique_ptr<unsigned char[]> m_rawBlock;
  std::unique_ptr<float[]> m_floats;
  AudioProcessCallback m_callback = nullptr;
};

// The create function mode 0 is registered with: the ALSA devices.
AudioStreamer* CreateKsStreamer(int sampleRate, int bitsPerSample, int* blockCount, int* blockSize,
                                AudioProcessCallback callback);
