#pragma once
// A ring of equal blocks over the wave-in or wave-out block API: capture keeps
// every block queued and hands them out in order as the device fills them;
// playback writes into whichever block the device has finished with.
#include <atomic>
#include <vector>

#include "audio/blockaudiodevice.h"
#include "platform/wave.h"

class WaveBlockDevice final : public BlockAudioDevice {
 public:
  // stopRequest is the owning streamer's; it must outlive the device.
  WaveBlockDevice(platform::WaveApi& api, const std::atomic<int>* stopRequest);
  ~WaveBlockDevice() override;

  // direction 0 capture, 1 playback; deviceId platform::kWaveMapper for the
  // default device. 0 on success, -1 on failure (the destructor releases
  // whatever was opened).
  int Open(int direction, int sampleRate, int channels, int bitsPerSample, int blockCount, int blockSize,
           int deviceId);

  int Read(void* buffer, int bytes) override;
  int Write(const void* buffer, int bytes) override;

 private:
  platform::WaveApi& m_api;
  const std::atomic<int>* m_stopRequest;
  int m_sampleRate = 0, m_channels = 0, m_bitsPerSample = 0, m_blockSize = 0;
  bool m_capture = false;
  platform::WaveDevice* m_device = nullptr;  // the wave-in or the wave-out handle
  // Each block is one allocation: its header, then blockSize bytes of data.
  std::vector<platform::WaveHeader*> m_blocks;
  size_t m_readIndex = 0;
};
