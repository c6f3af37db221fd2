#pragma once
// The looping-ring-buffer API the client is written against: a playback or
// capture buffer of a fixed size that the device runs through in circles,
// two cursors that tell where the device is, and lock/unlock of a byte range
// that may come back in two parts when it wraps past the end of the ring.
//
// Playback cursors: play (the byte being played) and write (the first byte
// that is safe to write; the bytes between the two are committed). Capture
// cursors: capture (where the device is writing) and read (the end of the
// data that is safe to read).
//
// Three implementations: DirectSound itself (dsound_win.cpp), AlsaDSoundApi
// (an ALSA PCM feeding or draining an in-memory ring, on Linux) and SimDSoundApi (tests/support/dsoundsim.h, cursors moved by the caller).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wave.h"

namespace platform {

struct DeviceGuid {
  uint8_t bytes[16] = {};
  bool IsZero() const {
    for (uint8_t b : bytes)
      if (b) return false;
    return true;
  }
  bool operator==(const DeviceGuid& o) const { return memcmp(bytes, o.bytes, 16) == 0; }
};

enum DSoundResult : int { kDsOk = 0, kDsError = -1, kDsNoDevice = -2, kDsBadFormat = -3, kDsBadArgument = -4 };

class DSoundBuffer {
 public:
  // Releasing the buffer stops it.
  virtual ~DSoundBuffer() = default;
  // Starts the device running around the ring (it always loops).
  virtual int Start() = 0;
  // Playback: play and write cursors. Capture: capture and read cursors.
  virtual int GetCurrentPosition(uint32_t* first, uint32_t* second) = 0;
  // Grants bytes bytes at offset: part 1 up to the end of the ring, part 2 the
  // rest from the start (null and 0 when the range does not wrap). Every Lock
  // that succeeds is followed by one Unlock with the same parts.
  virtual int Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2, uint32_t* size2) = 0;
  virtual int Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2) = 0;
};

struct DSoundDeviceInfo {
  DeviceGuid guid;  // all zero for the primary (default) device
  std::string description;
};

class DSoundApi {
 public:
  virtual ~DSoundApi() = default;
  // guid null or all zero: the default device. A buffer of bytes bytes (a
  // whole number of frames) in the given PCM format.
  virtual int CreatePlaybackBuffer(const DeviceGuid* guid, const WaveFormat& format, uint32_t bytes,
                                   DSoundBuffer** buffer) = 0;
  virtual int CreateCaptureBuffer(const DeviceGuid* guid, const WaveFormat& format, uint32_t bytes,
                                  DSoundBuffer** buffer) = 0;
  // Playback devices, the primary device first.
  virtual std::vector<DSoundDeviceInfo> EnumeratePlayback() = 0;
  // Why the last Create on this thread failed, naming the device, in words
  // a user can act on; "" when the implementation cannot tell.
  virtual std::string LastOpenFailure() { return {}; }
};

// The system's own devices: DirectSound on Windows, AlsaDSoundApi elsewhere.
DSoundApi& SystemDSoundApi();

// The ALSA implementation: the zero id is ALSA's "default" PCM; every other
// PCM device ALSA lists has a 16-byte id derived from its ALSA name, stable
// for as long as the name is.
DSoundApi& AlsaDSoundApi();

// The id the ALSA implementation gives a PCM name.
DeviceGuid GuidForDeviceName(const std::string& name);

}  // namespace platform
