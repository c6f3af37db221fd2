#pragma once
// One direction of a sound device as the device-pair streamer sees it: blocks
// of interleaved PCM bytes read from capture or written to playback. Only the
// streamer's device thread calls Read and Write.
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

class BlockAudioDevice {
 public:
  // Stops the device and releases everything it opened.
  virtual ~BlockAudioDevice() {}
  // Capture: waits for data, copies at most bytes bytes, returns the number
  // delivered; 0 when it gave up waiting; -1 when there is no capture side.
  virtual int Read(void* buffer, int bytes) = 0;
  // Playback: queues the bytes; 0 when queued or dropped, -1 when there is no
  // playback side.
  virtual int Write(const void* buffer, int bytes) = 0;
};

// Every polling wait of a device gives up when the streamer asks to stop, or
// after 2 s without the device moving, so that a device which stops
// delivering cannot hold up the streamer's destruction.
class DeviceWait {
 public:
  explicit DeviceWait(const std::atomic<int>* stopRequest)
      : m_stop(stopRequest), m_start(platform::MonotonicMicros()) {}
  // Sleeps 1 ms; false when waiting should end.
  bool Sleep();

  static constexpr int64_t kGiveUpMicros = 2000000;

 private:
  const std::atomic<int>* m_stop;
  int64_t m_start;
};
