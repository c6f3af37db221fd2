/*
 * Stands in for a kernel streaming driver whose packets move only when a test says so. Opening a
 * pin creates a stream that enters itself in the API object's list and leaves it on destruction,
 * so the API object must outlive its streams. CompleteCapture and PlayQueued take packets from the
 * front of the caller's queue, and only between Start and Halt. The API object's lock guards the
 * list and the attempts; each stream's own lock guards its running flag.
 */
#include "support/kssim.h"

#include <algorithm>
#include <cstring>

namespace platform {

SimKsStream::SimKsStream(SimKsApi& api, std::string path, uint32_t pinId, const WaveFormatEx& format, bool capture,
                         KsPacketQueue& queue)
    : m_path(std::move(path)), m_pinId(pinId), m_format(format), m_capture(capture), m_api(api), m_queue(queue) {
  std::lock_guard<std::mutex> lock(m_api.m_lock);
  m_api.m_streams.push_back(this);
}

SimKsStream::~SimKsStream() {
  std::lock_guard<std::mutex> lock(m_api.m_lock);
  m_api.m_streams.erase(std::find(m_api.m_streams.begin(), m_api.m_streams.end(), this));
}

int SimKsStream::Start() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_running = true;
  return kKsOk;
}

// Only clears the flag: packets still queued are not completed here.
void SimKsStream::Halt() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_running = false;
}

bool SimKsStream::Running() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_running;
}

bool SimKsStream::CompleteCapture(const void* bytes, uint32_t count) {
  // Held across the completion, so that Halt returns only once the packet
  // is no longer touched.
  std::lock_guard<std::mutex> lock(m_lock);
  KsStreamHeader* h = nullptr;
  if (!m_capture || !m_running || !m_queue.Front(&h)) return false;
  // Bytes past the packet's extent are dropped, not carried over: 1000 bytes offered to a 480-byte
  // packet complete it with 480.
  const uint32_t n = std::min(count, h->FrameExtent);
  memcpy(h->Data, bytes, n);
  m_queue.CompleteFront(h, n, kKsOk);
  return true;
}

std::vector<std::vector<char>> SimKsStream::PlayQueued() {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<std::vector<char>> played;
  KsStreamHeader* h = nullptr;
  while (!m_capture && m_running && m_queue.Front(&h)) {
    const char* data = static_cast<const char*>(h->Data);
    // Copied before completion, since the packet's buffer may be reused afterwards.
    played.emplace_back(data, data + h->DataUsed);
    m_queue.CompleteFront(h, h->DataUsed, kKsOk);
  }
  return played;
}

int SimKsApi::CheckConnect(const KsFilterDescription& filter, uint32_t pinId, const WaveFormatEx& asked) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Recorded ahead of the refusal check, so refused attempts are listed too.
  m_attempts.push_back(Attempt{filter.path, pinId, asked.wFormatTag});
  for (const Refusal& r : m_refusals)
    if (r.path == filter.path && r.pinId == pinId && (r.formatTag == 0 || r.formatTag == asked.wFormatTag))
      return kKsErrorNoMatch;
  return kKsOk;
}

int SimKsApi::OpenStream(const KsFilterDescription& filter, uint32_t pinId, const WaveFormatEx& format,
                         KsPacketQueue& queue, std::unique_ptr<KsStream>* stream) {
  // Direction is seen from the filter: data flowing out of it is capture. pinId must be a valid
  // index into the pins.
  const bool capture = filter.pins[pinId].dataFlow == KSPIN_DATAFLOW_OUT;
  stream->reset(new SimKsStream(*this, filter.path, pinId, format, capture, queue));
  return kKsOk;
}

std::vector<SimKsApi::Attempt> SimKsApi::Attempts() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_attempts;
}

// The pointer does not own the stream and is valid only while the pin stays open.
SimKsStream* SimKsApi::Find(bool capture) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (SimKsStream* s : m_streams)
    if (s->m_capture == capture) return s;
  return nullptr;
}

SimKsStream* SimKsApi::Capture() { return Find(true); }
SimKsStream* SimKsApi::Render() { return Find(false); }

KsPinDescription SimSinkPin(bool capture, std::vector<KsDataRangeAudio> ranges) {
  KsPinDescription p;
  p.communication = KSPIN_COMMUNICATION_SINK;
  p.dataFlow = capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
  p.dataRanges = std::move(ranges);
  p.name = capture ? "Capture" : "Playback";
  return p;
}

KsDataRangeAudio SimPcmRange(uint32_t minBits, uint32_t maxBits) {
  return MakeAudioRange(KSDATAFORMAT_SUBTYPE_PCM, 2, minBits, maxBits, 8000, 192000);
}

}  // namespace platform
