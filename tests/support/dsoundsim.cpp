#include "support/dsoundsim.h"

namespace platform {

SimDSoundBuffer::SimDSoundBuffer(SimDSoundApi& api, bool capture, const WaveFormat&, uint32_t bytes)
    : m_api(api), m_capture(capture), m_ring(bytes, 0) {}

SimDSoundBuffer::~SimDSoundBuffer() {
  std::lock_guard<std::mutex> lock(m_api.m_lock);
  (m_capture ? m_api.m_capture : m_api.m_playback) = nullptr;
}

int SimDSoundBuffer::Start() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_started = true;
  return kDsOk;
}

int SimDSoundBuffer::GetCurrentPosition(uint32_t* first, uint32_t* second) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (first) *first = m_first;
  if (second) *second = m_second;
  if (m_started) {
    m_first = (m_first + m_step) % Size();
    m_second = (m_second + m_step) % Size();
  }
  return kDsOk;
}

int SimDSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_lockFails || m_locked || offset >= Size() || bytes > Size() || bytes == 0) return kDsError;
  const uint32_t first = bytes < Size() - offset ? bytes : Size() - offset;
  *p1 = m_ring.data() + offset;
  *n1 = first;
  if (p2) *p2 = first < bytes ? m_ring.data() : nullptr;
  if (n2) *n2 = bytes - first;
  m_locked = true;
  return kDsOk;
}

int SimDSoundBuffer::Unlock(void*, uint32_t, void*, uint32_t) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_locked) return kDsError;
  m_locked = false;
  return kDsOk;
}

void SimDSoundBuffer::SetCursors(uint32_t first, uint32_t second) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_first = first % Size();
  m_second = second % Size();
}

void SimDSoundBuffer::SetStepPerQuery(uint32_t step) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_step = step;
}

void SimDSoundBuffer::SetLockFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_lockFails = fails;
}

std::vector<char> SimDSoundBuffer::Ring() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ring;
}

void SimDSoundBuffer::FillRing(const std::vector<char>& bytes) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (size_t i = 0; i < m_ring.size() && i < bytes.size(); ++i) m_ring[i] = bytes[i];
}

bool SimDSoundBuffer::Started() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_started;
}

int SimDSoundApi::CreatePlaybackBuffer(const DeviceGuid* g, const WaveFormat& f, uint32_t bytes, DSoundBuffer** b) {
  return Create(g, false, f, bytes, b);
}

int SimDSoundApi::CreateCaptureBuffer(const DeviceGuid* g, const WaveFormat& f, uint32_t bytes, DSoundBuffer** b) {
  return Create(g, true, f, bytes, b);
}

int SimDSoundApi::Create(const DeviceGuid* guid, bool capture, const WaveFormat& f, uint32_t bytes,
                         DSoundBuffer** b) {
  *b = nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  (capture ? m_lastCaptureGuid : m_lastPlaybackGuid) = guid ? *guid : DeviceGuid{};
  if (capture ? m_failCapture : m_failPlayback) return kDsError;
  if (f.blockAlign <= 0 || bytes == 0 || bytes % static_cast<uint32_t>(f.blockAlign) != 0) return kDsBadArgument;
  SimDSoundBuffer* buffer = new SimDSoundBuffer(*this, capture, f, bytes);
  (capture ? m_capture : m_playback) = buffer;
  *b = buffer;
  return kDsOk;
}

SimDSoundBuffer* SimDSoundApi::Capture() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_capture;
}

SimDSoundBuffer* SimDSoundApi::Playback() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_playback;
}

}  // namespace platform
