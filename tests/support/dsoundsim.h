#pragma once
// A looping buffer without hardware: its cursors stand where the caller puts
// them and, once started, move on by a step the caller chooses at every
// position query, so each poll of a waiting reader is one tick of the device
// clock. The ring's bytes are open to the caller for filling and inspection.
#include <mutex>
#include <vector>

#include "platform/dsound.h"

namespace platform {

class SimDSoundApi;

class SimDSoundBuffer final : public DSoundBuffer {
 public:
  SimDSoundBuffer(SimDSoundApi& api, bool capture, const WaveFormat& format, uint32_t bytes);
  ~SimDSoundBuffer() override;
  int Start() override;
  int GetCurrentPosition(uint32_t* first, uint32_t* second) override;
  int Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2, uint32_t* size2) override;
  int Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2) override;

  // Puts the cursors (play and write, or capture and read) at these offsets.
  void SetCursors(uint32_t first, uint32_t second);
  // Bytes both cursors move on after every position query while started.
  void SetStepPerQuery(uint32_t step);
  // A failing Lock, as for a lost buffer.
  void SetLockFails(bool fails);
  std::vector<char> Ring();
  void FillRing(const std::vector<char>& bytes);
  bool Started();
  uint32_t Size() const { return static_cast<uint32_t>(m_ring.size()); }

 private:
  SimDSoundApi& m_api;
  const bool m_capture;
  std::mutex m_lock;
  std::vector<char> m_ring;
  uint32_t m_first = 0, m_second = 0, m_step = 0;
  bool m_started = false, m_lockFails = false, m_locked = false;
};

class SimDSoundApi final : public DSoundApi {
 public:
  int CreatePlaybackBuffer(const DeviceGuid* guid, const WaveFormat& format, uint32_t bytes,
                           DSoundBuffer** buffer) override;
  int CreateCaptureBuffer(const DeviceGuid* guid, const WaveFormat& format, uint32_t bytes,
                          DSoundBuffer** buffer) override;
  std::vector<DSoundDeviceInfo> EnumeratePlayback() override { return m_devices; }

  std::vector<DSoundDeviceInfo> m_devices;
  bool m_failCapture = false, m_failPlayback = false;
  // The ids the last creates were given (zero for null).
  DeviceGuid m_lastCaptureGuid, m_lastPlaybackGuid;

  SimDSoundBuffer* Capture();
  SimDSoundBuffer* Playback();

 private:
  friend class SimDSoundBuffer;
  int Create(const DeviceGuid* guid, bool capture, const WaveFormat& format, uint32_t bytes, DSoundBuffer** buffer);
  std::mutex m_lock;
  SimDSoundBuffer* m_capture = nullptr;
  SimDSoundBuffer* m_playback = nullptr;
};

}  // namespace platform
