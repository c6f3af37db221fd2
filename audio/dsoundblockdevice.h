#pragma once
// A looping capture or play buffer used as a ring of equal blocks. The device
// keeps its own position as a (lap, offset) pair and counts the device
// cursor's laps by watching it move backwards, so it can tell a reader or
// writer that has fallen behind from one that is ahead.
#include <atomic>
#include <cstdint>

#include "audio/blockaudiodevice.h"
#include "platform/dsound.h"

class DSoundBlockDevice final : public BlockAudioDevice {
 public:
  // stopRequest is the owning streamer's; it must outlive the device.
  DSoundBlockDevice(platform::DSoundApi& api, const std::atomic<int>* stopRequest);
  ~DSoundBlockDevice() override;

  // direction 0 capture, 1 playback; guid all zero (or null) for the default
  // device. 0 on success, -1 when the buffer cannot be created.
  int Open(int direction, int sampleRate, int channels, int bitsPerSample, int blockCount, int blockSize,
           const platform::DeviceGuid* guid);

  // Reads exactly one block (bytes is the block size) or gives up with 0.
  int Read(void* buffer, int bytes) override;
  int Write(const void* buffer, int bytes) override;

 private:
  // Polls the cursor that drives the device lap.
  void PollCursor(uint32_t* other);
  void Advance(uint32_t bytes);
  bool CopyBlock(void* to, const void* from, int bytes, bool intoRing);

  platform::DSoundApi& m_api;
  const std::atomic<int>* m_stopRequest;
  int m_sampleRate = 0, m_channels = 0, m_bitsPerSample = 0;
  platform::DSoundBuffer* m_playBuffer = nullptr;
  platform::DSoundBuffer* m_captureBuffer = nullptr;
  bool m_started = false;
  uint32_t m_ringSize = 0, m_blockSize = 0;
  uint32_t m_offset = 0, m_lap = 0;
  uint32_t m_lastCursor = 0, m_deviceLap = 0;
  uint32_t m_cursor = 0;  // the lap-driving cursor as last polled
};
