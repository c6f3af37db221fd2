/*
 * Reads or writes blocks of sound through a DirectSound ring buffer. Open creates either the
 * capture or the playback buffer, and the other methods choose by which one is set. Our place is
 * m_offset on lap m_lap, the device's is m_cursor on lap m_deviceLap. Read and Write refresh the
 * device's place with PollCursor, compare the two, copy through CopyBlock and then call Advance.
 */
#include "audio/dsoundblockdevice.h"

#include <cstring>

#include "streamer/openfailure.h"

DSoundBlockDevice::DSoundBlockDevice(platform::DSoundApi& api, const std::atomic<int>* stopRequest)
    : m_api(api), m_stopRequest(stopRequest) {}

DSoundBlockDevice::~DSoundBlockDevice() {
  delete m_playBuffer;
  delete m_captureBuffer;
  m_playBuffer = m_captureBuffer = nullptr;
}

int DSoundBlockDevice::Open(int direction, int sampleRate, int channels, int bitsPerSample, int blockCount,
                            int blockSize, const platform::DeviceGuid* guid) {
  m_sampleRate = sampleRate;
  m_channels = channels;
  m_bitsPerSample = bitsPerSample;
  m_blockSize = static_cast<uint32_t>(blockSize);
  m_ringSize = static_cast<uint32_t>(blockCount) * m_blockSize;
  const platform::DeviceGuid* id = guid && !guid->IsZero() ? guid : nullptr;
  const platform::WaveFormat format = platform::MakePcmFormat(channels, sampleRate, bitsPerSample);
  const int result = direction == 0 ? m_api.CreateCaptureBuffer(id, format, m_ringSize, &m_captureBuffer)
                                    : m_api.CreatePlaybackBuffer(id, format, m_ringSize, &m_playBuffer);
  if (result == platform::kDsOk) return 0;
  ReportDeviceOpenFailure(m_api.LastOpenFailure());
  return -1;
}

void DSoundBlockDevice::PollCursor(uint32_t* other) {
  uint32_t first = 0, second = 0;
  if (m_captureBuffer) {
    m_captureBuffer->GetCurrentPosition(&first, &second);
    m_cursor = second;  // the read cursor
  } else {
    m_playBuffer->GetCurrentPosition(&first, &second);
    m_cursor = second;  // the write cursor
    if (other) *other = first;
  }
  // A cursor lower than at the last poll has passed the end of the ring, for example from 16000 to
  // 300 in a ring of 16384. One poll counts at most one lap.
  if (m_cursor < m_lastCursor) ++m_deviceLap;
  m_lastCursor = m_cursor;
}

void DSoundBlockDevice::Advance(uint32_t bytes) {
  m_offset += bytes;
  // One subtraction is enough, because Read and Write refuse more than m_ringSize bytes.
  if (m_offset >= m_ringSize) {
    m_offset -= m_ringSize;
    ++m_lap;
  }
}

bool DSoundBlockDevice::CopyBlock(void* to, const void* from, int bytes, bool intoRing) {
  platform::DSoundBuffer* b = m_captureBuffer ? m_captureBuffer : m_playBuffer;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  const uint32_t length = static_cast<uint32_t>(bytes);
  // Lock splits a range that crosses the end: in a ring of 16384, 1024 bytes at 15872 come back as
  // 512 at the end and 512 at the start.
  if (b->Lock(m_offset, length, &p1, &n1, &p2, &n2) != platform::kDsOk) return false;
  const uint32_t first = n1 < length ? n1 : length;
  if (intoRing) {
    memcpy(p1, from, first);
    if (first < length && p2) memcpy(p2, static_cast<const char*>(from) + first, length - first < n2 ? length - first : n2);
  } else {
    memcpy(to, p1, first);
    if (first < length && p2) memcpy(static_cast<char*>(to) + first, p2, length - first < n2 ? length - first : n2);
  }
  b->Unlock(p1, n1, p2, n2);
  return true;
}

int DSoundBlockDevice::Read(void* buffer, int bytes) {
  if (!m_captureBuffer) return -1;
  if (bytes < 1 || static_cast<uint32_t>(bytes) > m_ringSize) return 0;
  if (!m_started) {
    m_captureBuffer->Start();
    m_started = true;
  }
  PollCursor(nullptr);
  // The bytes we are behind the device. In a ring of 4096 at offset 3584, with the device one lap
  // further at 256, this is 4096 + 256 - 3584 = 768. When we are ahead, the unsigned result wraps
  // to a huge number and takes the branch below too.
  const uint32_t distance = (m_deviceLap - m_lap) * m_ringSize + m_cursor - m_offset;
  if (distance >= m_ringSize / 2) {
    // Half a ring behind (or ahead of the device): skip to the block just
    // behind the read cursor rather than hand out stale audio.
    m_lap = m_deviceLap;
    const int64_t behind = static_cast<int64_t>(m_cursor) - m_blockSize;
    m_offset = behind > 0 ? static_cast<uint32_t>((behind + m_blockSize - 1) / m_blockSize * m_blockSize) : 0;
    if (m_offset >= m_ringSize) {
      m_offset -= m_ringSize;
      m_lap = m_deviceLap + 1;
    }
  }
  // The signed difference orders the laps. If the device is already on a later lap, the block is
  // complete and needs no wait.
  if (static_cast<int32_t>(m_lap - m_deviceLap) >= 0) {
    DeviceWait wait(m_stopRequest);
    while (m_offset + m_blockSize >= m_cursor) {
      if (!wait.Sleep()) return 0;
      PollCursor(nullptr);
      // A block at the very end of the ring finishes at m_ringSize, which the cursor does not
      // pass, so only the device's next lap releases it.
      if (static_cast<int32_t>(m_lap - m_deviceLap) < 0) break;
    }
  }
  if (!CopyBlock(buffer, nullptr, bytes, false)) return -1;
  Advance(static_cast<uint32_t>(bytes));
  return bytes;
}

int DSoundBlockDevice::Write(const void* buffer, int bytes) {
  if (bytes < 1) return 0;
  if (!m_playBuffer) return -1;
  if (static_cast<uint32_t>(bytes) > m_ringSize) return 0;
  if (!m_started) {
    m_playBuffer->Start();
    m_started = true;
  }
  uint32_t play = 0;
  PollCursor(&play);
  const bool behind = static_cast<int32_t>(m_lap - m_deviceLap) < 0 || (m_lap == m_deviceLap && m_offset < m_cursor);
  if (behind) {
    // Underrun: resume at least one block beyond the write cursor.
    m_lap = m_deviceLap;
    // With blocks of 1024 and the cursor at 1500, this gives (1500 + 1024) / 1024 * 1024 + 1024 =
    // 3072.
    m_offset = (m_cursor + m_blockSize) / m_blockSize * m_blockSize + m_blockSize;
    if (m_offset >= m_ringSize) {
      m_offset -= m_ringSize;
      m_lap = m_deviceLap + 1;
    }
  }
  // Applies to a writer on the lap after the device's. With play at 2048, 1024 bytes at offset
  // 1024 would end at 2048, so they are dropped.
  if (m_offset + static_cast<uint32_t>(bytes) >= play && static_cast<int32_t>(m_lap - m_deviceLap) > 0)
    return 0;  // it would overwrite audio not yet played
  if (!CopyBlock(nullptr, buffer, bytes, true)) return -1;
  Advance(static_cast<uint32_t>(bytes));
  return 0;
}
