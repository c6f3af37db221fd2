/*
 * Simulates wave sound devices in memory, with no hardware and no clock. The user of a device
 * prepares headers, queues them with AddBuffer and calls Start; whoever holds the pointer from
 * Capture or Playback then completes them through CompleteCapture or PlayQueued. SimWaveApi keeps
 * one pointer for each direction under its own lock, and each device guards its queue with
 * another.
 */
#include "support/wavesim.h"

#include <algorithm>
#include <cstring>

namespace platform {

SimWaveDevice::SimWaveDevice(SimWaveApi& api, bool capture, const WaveFormat& format)
    : m_api(api), m_capture(capture), m_format(format) {}

// The api must outlive its devices, and a thread that deletes one must not hold the api's lock.
SimWaveDevice::~SimWaveDevice() {
  std::lock_guard<std::mutex> lock(m_api.m_lock);
  (m_capture ? m_api.m_capture : m_api.m_playback) = nullptr;
}

int SimWaveDevice::PrepareHeader(WaveHeader* h) {
  if (!h || !h->data) return kWaveError;
  h->flags.fetch_or(kWaveHeaderPrepared);
  return kWaveOk;
}

int SimWaveDevice::UnprepareHeader(WaveHeader* h) {
  if (h->flags.load() & kWaveHeaderInQueue) return kWaveStillPlaying;
  h->flags.fetch_and(~kWaveHeaderPrepared);
  return kWaveOk;
}

int SimWaveDevice::AddBuffer(WaveHeader* h) {
  if (!(h->flags.load() & kWaveHeaderPrepared)) return kWaveUnprepared;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_capture) h->bytesRecorded.store(0);
  // A single store sets the queued bit and clears the done bit, so a header used again never shows
  // both.
  h->flags.store((h->flags.load() | kWaveHeaderInQueue) & ~kWaveHeaderDone);
  m_queue.push_back(h);
  return kWaveOk;
}

int SimWaveDevice::Start() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_started = true;
  return kWaveOk;
}

int SimWaveDevice::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_started = false;
  // Headers come back done but unfilled; a capture header keeps the bytesRecorded of 0 that
  // AddBuffer gave it.
  for (WaveHeader* h : m_queue) h->flags.store((h->flags.load() | kWaveHeaderDone) & ~kWaveHeaderInQueue);
  m_queue.clear();
  return kWaveOk;
}

bool SimWaveDevice::CompleteCapture(const void* bytes, uint32_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_capture || !m_started || m_queue.empty()) return false;
  WaveHeader* h = m_queue.front();
  m_queue.pop_front();
  // Bytes beyond the buffer are dropped: 500 offered to a header of 400 gives 400 recorded, and
  // the next call takes the next header.
  const uint32_t n = std::min(count, h->bufferLength);
  memcpy(h->data, bytes, n);
  h->bytesRecorded.store(n);
  // Stored last with release order, so a reader that sees the done bit through an acquire load
  // also sees the data and the count.
  h->flags.store((h->flags.load() | kWaveHeaderDone) & ~kWaveHeaderInQueue, std::memory_order_release);
  return true;
}

std::vector<std::vector<char>> SimWaveDevice::PlayQueued() {
  std::vector<std::vector<char>> played;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_capture || !m_started) return played;
  for (WaveHeader* h : m_queue) {
    played.emplace_back(h->data, h->data + h->bufferLength);
    h->flags.store((h->flags.load() | kWaveHeaderDone) & ~kWaveHeaderInQueue, std::memory_order_release);
  }
  m_queue.clear();
  return played;
}

size_t SimWaveDevice::Queued() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_queue.size();
}

bool SimWaveDevice::Started() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_started;
}

int SimWaveApi::Open(WaveDevice** device, bool capture, int id, const WaveFormat& format, uint32_t flags) {
  *device = nullptr;
  std::string name;
  if (OutDeviceName(id, name) != kWaveOk) return kWaveBadDevice;
  if (capture ? m_failCapture : m_failPlayback) return kWaveError;
  std::lock_guard<std::mutex> lock(m_lock);
  (capture ? m_lastCaptureId : m_lastPlaybackId) = id;
  m_lastFlags = flags;
  SimWaveDevice* d = new SimWaveDevice(*this, capture, format);
  (capture ? m_capture : m_playback) = d;
  *device = d;
  return kWaveOk;
}

int SimWaveApi::OutDeviceName(int id, std::string& name) {
  if (id == kWaveMapper) {
    name = "sim mapper";
    return kWaveOk;
  }
  // An empty name makes its id a bad device without moving the others: with "A", "" and "C", id 1
  // fails and id 2 is "C".
  if (id < 0 || id >= static_cast<int>(m_names.size()) || m_names[static_cast<size_t>(id)].empty())
    return kWaveBadDevice;
  name = m_names[static_cast<size_t>(id)];
  return kWaveOk;
}

SimWaveDevice* SimWaveApi::Capture() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_capture;
}

SimWaveDevice* SimWaveApi::Playback() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_playback;
}

}  // namespace platform
