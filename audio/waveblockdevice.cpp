/*
 * Moves audio in fixed-size blocks between the caller and a wave device, using the atomic flags in
 * each block's header to tell who holds it. Open prepares the blocks, queues them for capture, and
 * starts the device. Read then takes blocks in strict rotation and requeues each, while Write
 * fills one that is not queued. Both wait by polling through DeviceWait.
 */
#include "audio/waveblockdevice.h"

#include <cstring>
#include <new>
#include <thread>

#include "streamer/openfailure.h"

// The limit counts from m_start, not from the last call, so it bounds the whole wait rather than
// one sleep.
bool DeviceWait::Sleep() {
  if (m_stop && m_stop->load(std::memory_order_relaxed)) return false;
  if (platform::MonotonicMicros() - m_start >= kGiveUpMicros) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

using platform::WaveHeader;

namespace {

WaveHeader* NewBlock(int blockSize) {
  // The header sits at the start of the byte array, so DeleteBlock destroys it by hand and frees
  // the same address.
  unsigned char* memory = new (std::nothrow) unsigned char[sizeof(WaveHeader) + static_cast<size_t>(blockSize)]();
  if (!memory) return nullptr;
  WaveHeader* h = new (memory) WaveHeader;
  h->data = reinterpret_cast<char*>(memory + sizeof(WaveHeader));
  h->bufferLength = static_cast<uint32_t>(blockSize);
  return h;
}

void DeleteBlock(WaveHeader* h) {
  h->~WaveHeader();
  delete[] reinterpret_cast<unsigned char*>(h);
}

}  // namespace

WaveBlockDevice::WaveBlockDevice(platform::WaveApi& api, const std::atomic<int>* stopRequest)
    : m_api(api), m_stopRequest(stopRequest) {}

WaveBlockDevice::~WaveBlockDevice() {
  // Reset makes the device give up its queued blocks, which must happen before they are unprepared
  // and freed.
  if (m_device) m_device->Reset();
  for (WaveHeader* h : m_blocks) {
    if (m_device && (h->flags.load() & platform::kWaveHeaderPrepared)) m_device->UnprepareHeader(h);
    DeleteBlock(h);
  }
  delete m_device;
}

int WaveBlockDevice::Open(int direction, int sampleRate, int channels, int bitsPerSample, int blockCount,
                          int blockSize, int deviceId) {
  m_capture = direction == 0;
  m_sampleRate = sampleRate;
  m_channels = channels;
  m_bitsPerSample = bitsPerSample;
  m_blockSize = blockSize;
  const platform::WaveFormat format = platform::MakePcmFormat(channels, sampleRate, bitsPerSample);
  if (m_api.Open(&m_device, m_capture, deviceId, format, platform::kWaveFormatDirect) != platform::kWaveOk) {
    m_device = nullptr;
    ReportDeviceOpenFailure(m_api.LastOpenFailure());
    return -1;
  }
  for (int i = 0; i < blockCount; ++i) {
    WaveHeader* h = NewBlock(blockSize);
    if (!h) return -1;
    // Stored before it is prepared, so a failure below still leaves it to the destructor.
    m_blocks.push_back(h);
    if (m_device->PrepareHeader(h) != platform::kWaveOk) return -1;
    if (m_capture && m_device->AddBuffer(h) != platform::kWaveOk) return -1;
  }
  return m_device->Start() == platform::kWaveOk ? 0 : -1;
}

int WaveBlockDevice::Read(void* buffer, int bytes) {
  if (!m_capture || !m_device) return -1;
  WaveHeader* h = m_blocks[m_readIndex];
  DeviceWait wait(m_stopRequest);
  while (!(h->flags.load(std::memory_order_acquire) & platform::kWaveHeaderDone))
    if (!wait.Sleep()) return 0;
  const uint32_t recorded = h->bytesRecorded.load(std::memory_order_relaxed);
  const int n = bytes < static_cast<int>(recorded) ? bytes : static_cast<int>(recorded);
  if (n > 0) memcpy(buffer, h->data, static_cast<size_t>(n));
  // Overwriting the flags drops Done before the block is queued again; otherwise the next lap
  // would take old audio for new.
  h->flags.store(platform::kWaveHeaderPrepared, std::memory_order_relaxed);
  h->bytesRecorded.store(0, std::memory_order_relaxed);
  m_device->AddBuffer(h);
  m_readIndex = m_readIndex + 1 == m_blocks.size() ? 0 : m_readIndex + 1;
  return n;
}

int WaveBlockDevice::Write(const void* buffer, int bytes) {
  if (m_capture || !m_device) return -1;
  if (bytes < 1) return 0;
  WaveHeader* free = nullptr;
  DeviceWait wait(m_stopRequest);
  for (;;) {
    // The scan continues after a hit: with blocks 0 and 2 finished, both are marked free and 2 is
    // used.
    for (WaveHeader* h : m_blocks) {
      if (h->flags.load(std::memory_order_acquire) & platform::kWaveHeaderDone)
        h->flags.fetch_and(~(platform::kWaveHeaderDone | platform::kWaveHeaderInQueue));
      if (!(h->flags.load(std::memory_order_relaxed) & platform::kWaveHeaderInQueue)) free = h;
    }
    if (free) break;
    if (!wait.Sleep()) return 0;  // the device stopped playing: the block is dropped
  }
  const int n = bytes < m_blockSize ? bytes : m_blockSize;
  memcpy(free->data, buffer, static_cast<size_t>(n));
  // Set on each write, since an earlier short one may have left a smaller length.
  free->bufferLength = static_cast<uint32_t>(n);
  m_device->AddBuffer(free);
  return 0;
}
