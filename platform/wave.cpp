#include "platform/wave.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wavealsa.h"

namespace platform {
namespace {

// The queued headers in order, in room reserved up front: a header is in the
// queue at most once, so the prepared headers bound it.
class HeaderRing {
 public:
  void Reserve(size_t capacity) {
    if (capacity <= m_slots.size()) return;
    std::vector<WaveHeader*> slots(capacity);
    for (size_t i = 0; i < m_count; ++i) slots[i] = m_slots[(m_head + i) % m_slots.size()];
    m_slots.swap(slots);
    m_head = 0;
  }
  void Push(WaveHeader* h) {
    if (m_count == m_slots.size()) Reserve(m_slots.size() * 2 + 1);  // only on misuse
    m_slots[(m_head + m_count) % m_slots.size()] = h;
    ++m_count;
  }
  bool Empty() const { return m_count == 0; }
  WaveHeader* Front() const { return m_slots[m_head]; }
  WaveHeader* Pop() {
    WaveHeader* h = m_slots[m_head];
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
    return h;
  }

 private:
  std::vector<WaveHeader*> m_slots;
  size_t m_head = 0;
  size_t m_count = 0;
};

// One ALSA PCM and a service thread that fills or plays the queued headers in
// order, as the device's own hardware would.
class AlsaWaveDevice final : public WaveDevice {
 public:
  AlsaWaveDevice(snd_pcm_t* pcm, bool capture, const WaveFormat& f) : m_pcm(pcm), m_capture(capture), m_format(f) {}
  ~AlsaWaveDevice() override {
    Reset();
    snd_pcm_close(m_pcm);
  }

  int PrepareHeader(WaveHeader* h) override {
    if (!h || !h->data) return kWaveError;
    if (!m_capture && h->bufferLength > m_silence.size()) m_silence.assign(h->bufferLength, 0);
    if (!(h->flags.fetch_or(kWaveHeaderPrepared) & kWaveHeaderPrepared)) {
      // One more header may wait in the queue: the ring grows here, at open,
      // so that queueing on the device thread never allocates.
      std::lock_guard<std::mutex> lock(m_lock);
      m_queue.Reserve(++m_prepared);
    }
    return kWaveOk;
  }
  int UnprepareHeader(WaveHeader* h) override {
    if (h->flags.load(std::memory_order_acquire) & kWaveHeaderInQueue) return kWaveStillPlaying;
    h->flags.fetch_and(~kWaveHeaderPrepared);
    return kWaveOk;
  }
  int AddBuffer(WaveHeader* h) override {
    if (!(h->flags.load(std::memory_order_relaxed) & kWaveHeaderPrepared)) return kWaveUnprepared;
    if (m_capture) h->bytesRecorded.store(0, std::memory_order_relaxed);
    uint32_t f = h->flags.load(std::memory_order_relaxed);
    while (!h->flags.compare_exchange_weak(f, (f | kWaveHeaderInQueue) & ~kWaveHeaderDone)) {
    }
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_queue.Push(h);
    }
    m_wake.notify_one();
    return kWaveOk;
  }
  int Start() override {
    if (m_thread.joinable()) return kWaveOk;
    m_stop.store(false);
    try {
      m_thread = std::thread([this] { Service(); });
    } catch (...) {
      return kWaveError;
    }
    return kWaveOk;
  }
  int Reset() override {
    m_stop.store(true);
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
    std::lock_guard<std::mutex> lock(m_lock);
    while (!m_queue.Empty()) MarkWaveHeaderDone(m_queue.Pop());
    return kWaveOk;
  }

 private:
  void Service() {
    const int fb = m_format.blockAlign;
    std::vector<char> discard;
    if (m_capture) snd_pcm_start(m_pcm);
    while (!m_stop.load()) {
      WaveHeader* h = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_capture) m_wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return !m_queue.Empty() || m_stop.load(); });
        if (!m_queue.Empty()) h = m_queue.Front();
      }
      if (m_stop.load()) break;
      if (!h) {
        if (!m_capture) continue;
        // Nothing queued: the captured audio has nowhere to go and is lost,
        // but the device keeps running so that its clock does not stall.
        if (discard.empty()) discard.resize(static_cast<size_t>(fb) * 256);
        AlsaReadFrames(m_pcm, discard.data(), 256, fb, m_stop);
        continue;
      }
      const long frames = h->bufferLength / fb;
      long moved;
      if (m_capture) {
        moved = AlsaReadFrames(m_pcm, h->data, frames, fb, m_stop);
      } else {
        // A stream that is not running yet (first block, or after an
        // underrun) gets one block of silence ahead of it, so that the next
        // block has time to arrive before this one has played.
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED && !m_silence.empty())
          AlsaWriteFrames(m_pcm, m_silence.data(), static_cast<long>(m_silence.size()) / fb, fb, m_stop);
        moved = AlsaWriteFrames(m_pcm, h->data, frames, fb, m_stop);
      }
      if (m_stop.load() && moved < frames) break;  // Reset returns it
      {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_queue.Empty() && m_queue.Front() == h) m_queue.Pop();
      }
      if (m_capture) h->bytesRecorded.store(static_cast<uint32_t>(moved * fb), std::memory_order_relaxed);
      MarkWaveHeaderDone(h);
    }
  }

  snd_pcm_t* m_pcm;
  const bool m_capture;
  const WaveFormat m_format;
  std::vector<char> m_silence;
  std::mutex m_lock;
  std::condition_variable m_wake;
  HeaderRing m_queue;
  size_t m_prepared = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class AlsaWave final : public WaveApi {
 public:
  int Open(WaveDevice** device, bool capture, int id, const WaveFormat& format, uint32_t flags) override {
    *device = nullptr;
    SetAlsaOpenFailure("");
    std::string name;
    if (OutDeviceName(id, name) != kWaveOk) {
      SetAlsaOpenFailure("no ALSA device number " + std::to_string(id) + " (the device list has changed)");
      return kWaveBadDevice;
    }
    if (format.bitsPerSample != 16 && format.bitsPerSample != 24 && format.bitsPerSample != 32) {
      SetAlsaOpenFailure(std::to_string(format.bitsPerSample) + "-bit samples are not played here");
      return kWaveBadFormat;
    }
    // 8 periods of about 10 ms: the blocks themselves are the client's
    // buffering, the PCM only has to bridge the service thread's wake-ups.
    const int period = format.sampleRate / 100 > 0 ? format.sampleRate / 100 : 256;
    snd_pcm_t* pcm = AlsaOpenPcm(name, capture, format.channels, format.sampleRate, format.bitsPerSample, period, 8);
    if (!pcm) return kWaveBadFormat;
    *device = new AlsaWaveDevice(pcm, capture, format);
    return kWaveOk;
  }
  int NumOutDevices() override { return static_cast<int>(AlsaPcmNames(false).size()); }
  std::string LastOpenFailure() override { return AlsaOpenFailure(); }
  int OutDeviceName(int id, std::string& name) override {
    if (id == kWaveMapper) {
      name = "default";
      return kWaveOk;
    }
    const std::vector<std::string> names = AlsaPcmNames(false);
    if (id < 0 || id >= static_cast<int>(names.size())) return kWaveBadDevice;
    name = names[static_cast<size_t>(id)];
    return kWaveOk;
  }
};

}  // namespace

WaveApi& AlsaWaveApi() {
  static AlsaWave api;
  return api;
}

WaveApi& SystemWaveApi() { return AlsaWaveApi(); }

}  // namespace platform
