#pragma once
// The multimedia wave-in / wave-out block API the client is written against:
// a device is opened for one PCM format, the caller hands it headers (blocks
// of sample memory) which it prepares and queues, and the device marks each
// header done when it has filled (capture) or played (playback) it. The caller
// learns about completion only by polling the header flags.
//
// Three implementations: the system's own (wave_win.cpp), AlsaWaveApi (real
// PCM devices on Linux) and SimWaveApi
// (tests/support/wavesim.h, an in-memory device whose clock the caller drives).
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

enum : uint32_t {
  kWaveHeaderDone = 0x01,
  kWaveHeaderPrepared = 0x02,
  kWaveHeaderInQueue = 0x10,
};

// Open flag: use the format exactly as given, no conversion by the system.
enum : uint32_t { kWaveFormatDirect = 0x08 };

// The device id that stands for the system's default device.
constexpr int kWaveMapper = -1;

enum WaveResult : int {
  kWaveOk = 0,
  kWaveError = 1,         // the device refused the call
  kWaveBadDevice = 2,     // no device with that id
  kWaveBadFormat = 32,    // the device does not take that format
  kWaveStillPlaying = 33, // the header is still queued
  kWaveUnprepared = 34,   // the header was not prepared
};

struct WaveFormat {
  int channels = 2;
  int sampleRate = 44100;
  int bitsPerSample = 16;
  int blockAlign = 4;           // bytes per frame
  int avgBytesPerSecond = 176400;
};

// Fills in blockAlign and avgBytesPerSecond for PCM.
WaveFormat MakePcmFormat(int channels, int sampleRate, int bitsPerSample);

// One block of sample memory handed to a device. The device writes
// bytesRecorded and flags from its own thread; flags is the only field the
// owner may poll while the header is queued, and a done flag read with
// acquire makes the data and bytesRecorded visible.
struct WaveHeader {
  char* data = nullptr;
  uint32_t bufferLength = 0;
  std::atomic<uint32_t> bytesRecorded{0};
  std::atomic<uint32_t> flags{0};
};

// For implementations: marks a queued header done and no longer queued, with
// release, after its data and bytesRecorded were written.
void MarkWaveHeaderDone(WaveHeader* header);

// An open wave-in or wave-out device. Deleting it closes it; the owner resets
// it and unprepares its headers first.
class WaveDevice {
 public:
  virtual ~WaveDevice() = default;
  virtual int PrepareHeader(WaveHeader* header) = 0;
  virtual int UnprepareHeader(WaveHeader* header) = 0;
  // Capture: queue an empty header to be filled. Playback: queue a filled
  // header (bufferLength bytes) to be played.
  virtual int AddBuffer(WaveHeader* header) = 0;
  // Capture: start filling. Playback: resume playing (waveOutRestart).
  virtual int Start() = 0;
  // Stops the device and returns every queued header marked done.
  virtual int Reset() = 0;
};

class WaveApi {
 public:
  virtual ~WaveApi() = default;
  // id kWaveMapper is the default device; others index the device list.
  // capture 1 opens a wave-in device, 0 a wave-out device.
  virtual int Open(WaveDevice** device, bool capture, int id, const WaveFormat& format, uint32_t flags) = 0;
  virtual int NumOutDevices() = 0;
  // The name of wave-out device id (kWaveMapper included); kWaveOk or an error.
  virtual int OutDeviceName(int id, std::string& name) = 0;
  // Why the last Open on this thread failed, naming the device, in words a
  // user can act on; "" when the implementation cannot tell.
  virtual std::string LastOpenFailure() { return {}; }
};

// The system's own devices: the multimedia wave functions on Windows,
// AlsaWaveApi elsewhere.
WaveApi& SystemWaveApi();

// The ALSA implementation: kWaveMapper opens ALSA's "default" PCM, id n the
// n-th PCM device ALSA lists, under the name ALSA gives it.
WaveApi& AlsaWaveApi();

}  // namespace platform
