#pragma once
// The streamer of modes 1 and 2: one capture and one playback device and a
// device thread in which capture paces the cycle — every block read is
// converted, handed to the callback, converted back and written out, so one
// captured block always produces one played block of the same size.
#include <atomic>
#include <memory>

#include "audio/blockaudiodevice.h"
#include "platform/dsound.h"
#include "platform/thread.h"
#include "platform/wave.h"
#include "streamer/audiostreamer.h"

class DevicePairStreamer final : public AudioStreamer {
 public:
  ~DevicePairStreamer() override;
  const char* InputChannelName(int index) override;

  // Both create functions open the capture device with the first identifier
  // and then the playback device with the second, and return a running
  // streamer, or null after releasing what they opened. blockCount and
  // blockSize are read, never changed. A block count below 1, a width other
  // than 16, 24 or 32 bits, or a block size that is not a positive multiple
  // of the frame size (2 channels of bits/8 bytes) are refused with null.
  static AudioStreamer* CreateWaveOut(int sampleRate, int bitsPerSample, const int deviceIds[2], const int* blockCount,
                                      const int* blockSize, AudioProcessCallback callback,
                                      platform::WaveApi& api = platform::SystemWaveApi());
  static AudioStreamer* CreateDSound(int sampleRate, int bitsPerSample, const platform::DeviceGuid guids[2],
                                     const int* blockCount, const int* blockSize, AudioProcessCallback callback,
                                     platform::DSoundApi& api = platform::SystemDSoundApi());

 private:
  DevicePairStreamer() = default;
  static bool ValidGeometry(int bitsPerSample, int blockCount, int blockSize);
  // The body both create functions share: capture device, then playback
  // device, then the thread; null after releasing what was opened.
  template <typename Device, typename Api, typename DeviceId>
  static AudioStreamer* OpenPair(int sampleRate, int bitsPerSample, DeviceId captureId, DeviceId playbackId,
                                 int blockCount, int blockSize, AudioProcessCallback callback, Api& api);
  // Takes the devices, allocates the buffers and starts the thread; false
  // when any of that fails (the caller deletes the streamer).
  bool Start(int sampleRate, int bitsPerSample, int blockSize, AudioProcessCallback callback);
  void Run();

  std::unique_ptr<BlockAudioDevice> m_capture;
  std::unique_ptr<BlockAudioDevice> m_playback;
  platform::Thread m_thread;
  std::atomic<int> m_stopRequest{0};
  int m_blockSize = 0;
  std::unique_ptr<unsigned char[]> m_rawBlock;
  std::unique_ptr<float[]> m_floats;  // block size × 64 / bits bytes: input 0, input 1, output 0, output 1
  AudioProcessCallback m_callback = nullptr;
};
