#pragma once
// A wave device without hardware: the caller plays the part of the device's
// clock. Capture headers are filled only when the caller completes them, with
// the bytes it chooses; playback headers are kept as written until the caller
// plays them. All calls may come from any thread.
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wave.h"

namespace platform {

class SimWaveApi;

class SimWaveDevice final : public WaveDevice {
 public:
  SimWaveDevice(SimWaveApi& api, bool capture, const WaveFormat& format);
  ~SimWaveDevice() override;
  int PrepareHeader(WaveHeader* header) override;
  int UnprepareHeader(WaveHeader* header) override;
  int AddBuffer(WaveHeader* header) override;
  int Start() override;
  int Reset() override;

  // Capture: fills the oldest queued header with bytes (at most its length)
  // and marks it done. False when no header is queued or capture not started.
  bool CompleteCapture(const void* bytes, uint32_t count);
  // Playback: marks every queued header played and returns what they held,
  // one entry per header in the order written.
  std::vector<std::vector<char>> PlayQueued();
  // Headers queued now.
  size_t Queued();
  bool Started();
  const WaveFormat& Format() const { return m_format; }

 private:
  SimWaveApi& m_api;
  const bool m_capture;
  const WaveFormat m_format;
  std::mutex m_lock;
  std::deque<WaveHeader*> m_queue;
  bool m_started = false;
};

class SimWaveApi final : public WaveApi {
 public:
  int Open(WaveDevice** device, bool capture, int id, const WaveFormat& format, uint32_t flags) override;
  int NumOutDevices() override { return static_cast<int>(m_names.size()); }
  int OutDeviceName(int id, std::string& name) override;

  // The devices it offers, after the mapper; a name of "" answers with an
  // error, as a device whose driver does not respond.
  std::vector<std::string> m_names;
  // Opens of this direction fail (a device in use).
  bool m_failCapture = false;
  bool m_failPlayback = false;

  // The devices open now; null when none of that direction is.
  SimWaveDevice* Capture();
  SimWaveDevice* Playback();
  // Ids and flags the last opens were given.
  int m_lastCaptureId = -2, m_lastPlaybackId = -2;
  uint32_t m_lastFlags = 0;

 private:
  friend class SimWaveDevice;
  std::mutex m_lock;
  SimWaveDevice* m_capture = nullptr;
  SimWaveDevice* m_playback = nullptr;
};

}  // namespace platform
