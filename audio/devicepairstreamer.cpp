/*
 * Runs a capture and a playback device as one stereo streamer on its own thread. The create
 * functions check the block geometry, OpenPair opens both devices and hands them over, and Start
 * prepares the buffers before it launches Run. Run then reads a block, has it processed in place
 * and writes it out, until m_stopRequest is set.
 */
#include "audio/devicepairstreamer.h"

#include <new>
#include <thread>

#include "audio/dsoundblockdevice.h"
#include "audio/waveblockdevice.h"
#include "streamer/blockcycle.h"

DevicePairStreamer::~DevicePairStreamer() {
  // The flag must be set before Join, or Run would not end. The devices are released once the
  // thread no longer uses them, and explicitly, because they were given a pointer to
  // m_stopRequest, which is declared after them and would otherwise be destroyed first.
  m_stopRequest.store(1);
  m_thread.Join();
  m_capture.reset();
  m_playback.reset();
}

const char* DevicePairStreamer::InputChannelName(int index) {
  if (index == 0) return "Left";
  if (index == 1) return "Right";
  return nullptr;
}

bool DevicePairStreamer::ValidGeometry(int bits, int blockCount, int blockSize) {
  if (bits != 16 && bits != 24 && bits != 32) return false;
  const int frameBytes = 2 * (bits / 8);
  // At 16 bits a frame is 4 bytes, so a block of 512 passes and one of 514 is refused.
  return blockCount >= 1 && blockSize >= frameBytes && blockSize % frameBytes == 0;
}

bool DevicePairStreamer::Start(int sampleRate, int bits, int blockSize, AudioProcessCallback callback) {
  m_sampleRate = sampleRate;
  m_inputChannels = 2;
  m_outputChannels = 2;
  m_bitsPerSample = bits;
  m_blockSize = blockSize;
  m_callback = callback;
  // Room for two input and two output channels: 512 bytes at 16 bits are 128 frames, and 512 * 64
  // / 16 / 4 gives 512 floats.
  const size_t floats = static_cast<size_t>(blockSize) * 64 / static_cast<size_t>(bits) / sizeof(float);
  m_rawBlock.reset(new (std::nothrow) unsigned char[static_cast<size_t>(blockSize)]());
  m_floats.reset(new (std::nothrow) float[floats]());
  if (!m_rawBlock || !m_floats) return false;
  // Started last, since Run uses the fields and buffers set above without a lock.
  return m_thread.Start([this] {
    platform::RaiseCurrentThreadPriority();
    Run();
  });
}

void DevicePairStreamer::Run() {
  const int bits = m_bitsPerSample;
  while (!m_stopRequest.load(std::memory_order_relaxed)) {
    const int n = m_capture->Read(m_rawBlock.get(), m_blockSize);
    // Covers a wait that was given up as well as an error; the pause keeps a Read that returns at
    // once from spinning.
    if (n <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Works on n, the bytes really read, so a short read gives an equally short playback block.
    ProcessStereoBlock(m_rawBlock.get(), n, bits, m_floats.get(), m_callback, m_sampleRate);
    m_playback->Write(m_rawBlock.get(), n);
  }
}

template <typename Device, typename Api, typename DeviceId>
AudioStreamer* DevicePairStreamer::OpenPair(int sampleRate, int bits, DeviceId captureId, DeviceId playbackId,
                                            int blockCount, int blockSize, AudioProcessCallback callback, Api& api) {
  // Declared before the devices, so that an early return destroys it after them; they point into
  // it.
  std::unique_ptr<DevicePairStreamer> s(new (std::nothrow) DevicePairStreamer);
  if (!s) return nullptr;
  auto capture = std::make_unique<Device>(api, &s->m_stopRequest);
  if (capture->Open(0, sampleRate, 2, bits, blockCount, blockSize, captureId) != 0) return nullptr;
  auto playback = std::make_unique<Device>(api, &s->m_stopRequest);
  if (playback->Open(1, sampleRate, 2, bits, blockCount, blockSize, playbackId) != 0) return nullptr;
  s->m_capture = std::move(capture);
  s->m_playback = std::move(playback);
  if (!s->Start(sampleRate, bits, blockSize, callback)) return nullptr;
  return s.release();
}

AudioStreamer* DevicePairStreamer::CreateWaveOut(int sampleRate, int bits, const int deviceIds[2],
                                                 const int* blockCount, const int* blockSize,
                                                 AudioProcessCallback callback, platform::WaveApi& api) {
  if (!blockCount || !blockSize || !ValidGeometry(bits, *blockCount, *blockSize)) return nullptr;
  return OpenPair<WaveBlockDevice>(sampleRate, bits, deviceIds[0], deviceIds[1], *blockCount, *blockSize, callback,
                                   api);
}

AudioStreamer* DevicePairStreamer::CreateDSound(int sampleRate, int bits, const platform::DeviceGuid guids[2],
                                                const int* blockCount, const int* blockSize,
                                                AudioProcessCallback callback, platform::DSoundApi& api) {
  if (!blockCount || !blockSize || !ValidGeometry(bits, *blockCount, *blockSize)) return nullptr;
  // The ring of count × size bytes is addressed with 32-bit offsets.
  if (static_cast<int64_t>(*blockCount) * *blockSize > INT32_MAX) return nullptr;
  return OpenPair<DSoundBlockDevice>(sampleRate, bits, &guids[0], &guids[1], *blockCount, *blockSize, callback, api);
}
