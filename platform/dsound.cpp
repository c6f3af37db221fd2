/*
 * Plays or records through an ALSA PCM by way of an in-memory ring. Create picks the device name,
 * opens the PCM and hands it to a buffer object, whose Start launches the thread running Service.
 * That thread moves one chunk at a time between ring and PCM and then advances m_position, which
 * GetCurrentPosition reports. The client reaches the bytes through Lock and Unlock, which share a
 * mutex with the thread's copying. Devices are told apart by ids hashed from their names.
 */
#include "platform/dsound.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/wavealsa.h"

namespace platform {
namespace {

// An ALSA PCM and a service thread that moves the ring through it chunk by
// chunk. The ring's mutex is held from Lock to Unlock and while a chunk is
// copied, so the client and the service thread never touch the same bytes
// at once even when the client writes where the device is reading.
class AlsaDSoundBuffer final : public DSoundBuffer {
 public:
  // Takes ownership of pcm, which the destructor closes. Ring and chunk start as zero bytes, and
  // their sizes stay fixed from here on.
  AlsaDSoundBuffer(snd_pcm_t* pcm, bool capture, const WaveFormat& f, uint32_t bytes, uint32_t chunk)
      : m_pcm(pcm), m_capture(capture), m_format(f), m_ring(bytes, 0), m_chunk(chunk, 0) {}
  ~AlsaDSoundBuffer() override {
    // The thread uses m_pcm without a lock, so it must be joined before the PCM is dropped and
    // closed.
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
  }

  int Start() override {
    // A second Start finds the thread running and changes nothing. std::thread reports failure by
    // throwing, which is turned into a result code below.
    if (m_thread.joinable()) return kDsOk;
    try {
      m_thread = std::thread([this] { Service(); });
    } catch (...) {
      return kDsError;
    }
    return kDsOk;
  }

  int GetCurrentPosition(uint32_t* first, uint32_t* second) override {
    const uint32_t pos = m_position.load(std::memory_order_acquire);
    const uint32_t size = static_cast<uint32_t>(m_ring.size());
    if (first) *first = pos;
    // During playback the chunk at pos may already be copied out for the device, so writing is
    // offered one chunk further on. With a ring of 16000 and a chunk of 1000, pos 15000 gives a
    // write cursor of 0.
    if (second) *second = m_capture ? pos : (pos + static_cast<uint32_t>(m_chunk.size())) % size;
    return kDsOk;
  }

  int Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2) override {
    const uint32_t size = static_cast<uint32_t>(m_ring.size());
    // Refused before the mutex is taken, so a failed Lock needs no Unlock. The offset test also
    // keeps size - offset at 1 or more.
    if (offset >= size || bytes > size || bytes == 0) return kDsBadArgument;
    m_lock.lock();
    // In a ring of 16000, offset 15000 and 3000 bytes give a first part of 1000 and a second of
    // 2000 from the start.
    const uint32_t first = bytes < size - offset ? bytes : size - offset;
    *p1 = m_ring.data() + offset;
    *n1 = first;
    if (p2) *p2 = first < bytes ? m_ring.data() : nullptr;
    if (n2) *n2 = bytes - first;
    return kDsOk;
  }

  // The parts are not needed, since the client wrote straight into the ring. A std::mutex must be
  // released by the thread that locked it, so Lock and Unlock belong on one thread.
  int Unlock(void*, uint32_t, void*, uint32_t) override {
    m_lock.unlock();
    return kDsOk;
  }

 private:
  // Copies between the ring at pos and the chunk buffer, wrapping.
  void CopyRing(uint32_t pos, bool toRing) {
    const size_t size = m_ring.size(), n = m_chunk.size();
    for (size_t i = 0; i < n; ++i) {
      // The chunk need not divide the ring, so a copy can wrap midway: with a ring of 1000 and a
      // chunk of 60, the copy from 960 ends at byte 19.
      char& r = m_ring[(pos + i) % size];
      if (toRing) r = m_chunk[i]; else m_chunk[i] = r;
    }
  }

  void Service() {
    const int fb = m_format.blockAlign;
    const long frames = static_cast<long>(m_chunk.size()) / fb;
    const uint32_t size = static_cast<uint32_t>(m_ring.size());
    if (m_capture) snd_pcm_start(m_pcm);
    while (!m_stop.load()) {
      const uint32_t pos = m_position.load(std::memory_order_relaxed);
      if (m_capture) {
        // The mutex is taken only after the read, so the client is not shut out while the device
        // delivers. A short read leaves the position alone and goes back to the stop test.
        if (AlsaReadFrames(m_pcm, m_chunk.data(), frames, fb, m_stop) < frames) continue;
        std::lock_guard<std::mutex> lock(m_lock);
        CopyRing(pos, true);
      } else {
        {
          // The inner scope releases the mutex before the write, which may wait for the device.
          std::lock_guard<std::mutex> lock(m_lock);
          CopyRing(pos, false);
        }
        if (AlsaWriteFrames(m_pcm, m_chunk.data(), frames, fb, m_stop) < frames) continue;
      }
      // Stored after the copy with release order, so a client that sees the new capture position
      // also sees the bytes before it. This thread is the sole writer, hence the relaxed load
      // above.
      m_position.store((pos + static_cast<uint32_t>(m_chunk.size())) % size, std::memory_order_release);
    }
  }

  snd_pcm_t* m_pcm;
  const bool m_capture;
  const WaveFormat m_format;
  std::vector<char> m_ring;
  std::vector<char> m_chunk;
  std::mutex m_lock;
  std::atomic<uint32_t> m_position{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

uint64_t Fnv1a(const std::string& s, uint64_t basis) {
  uint64_t h = basis;
  // The unsigned type keeps bytes above 127 from being sign-extended into the upper hash bits. The
  // multiplication wraps modulo 2^64 by design.
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

class AlsaDSound final : public DSoundApi {
 public:
  int CreatePlaybackBuffer(const DeviceGuid* guid, const WaveFormat& f, uint32_t bytes, DSoundBuffer** b) override {
    return Create(guid, false, f, bytes, b);
  }
  int CreateCaptureBuffer(const DeviceGuid* guid, const WaveFormat& f, uint32_t bytes, DSoundBuffer** b) override {
    return Create(guid, true, f, bytes, b);
  }
  std::string LastOpenFailure() override { return AlsaOpenFailure(); }
  std::vector<DSoundDeviceInfo> EnumeratePlayback() override {
    std::vector<DSoundDeviceInfo> list;
    list.push_back({DeviceGuid{}, "default"});
    for (const std::string& name : AlsaPcmNames(false)) list.push_back({GuidForDeviceName(name), name});
    return list;
  }

 private:
  int Create(const DeviceGuid* guid, bool capture, const WaveFormat& f, uint32_t bytes, DSoundBuffer** b) {
    *b = nullptr;
    // Cleared before the first return, so an earlier failure's text is not reported for this call.
    SetAlsaOpenFailure("");
    if (f.blockAlign <= 0 || bytes == 0 || bytes % static_cast<uint32_t>(f.blockAlign) != 0) return kDsBadArgument;
    std::string name = "default";
    if (guid && !guid->IsZero()) {
      name.clear();
      // A hash cannot be turned back into a name, so each listed name is hashed again and compared
      // with the id.
      for (const std::string& n : AlsaPcmNames(capture))
        if (GuidForDeviceName(n) == *guid) name = n;
      if (name.empty()) {
        SetAlsaOpenFailure(std::string("the chosen ALSA ") + (capture ? "capture" : "playback") +
                           " device is no longer listed");
        return kDsNoDevice;
      }
    }
    // The ring moves through the PCM in sixteenths: small enough that the
    // cursors move smoothly, large enough to keep wake-ups few.
    uint32_t chunk = bytes / 16 / static_cast<uint32_t>(f.blockAlign) * static_cast<uint32_t>(f.blockAlign);
    // A ring under sixteen frames rounds down to nothing: 48 bytes of 4-byte frames give 48 / 16 =
    // 3, then 0, so one frame is used.
    if (chunk == 0) chunk = static_cast<uint32_t>(f.blockAlign);
    snd_pcm_t* pcm = AlsaOpenPcm(name, capture, f.channels, f.sampleRate, f.bitsPerSample,
                                 static_cast<int>(chunk) / f.blockAlign, 4);
    if (!pcm) return kDsBadFormat;
    *b = new AlsaDSoundBuffer(pcm, capture, f, bytes, chunk);
    return kDsOk;
  }
};

}  // namespace

// Two hashes of the same name from different starting values fill the 16 bytes, low byte first
// whatever the machine's byte order. Changing either constant changes the ids, and ids stored
// earlier would no longer match.
DeviceGuid GuidForDeviceName(const std::string& name) {
  DeviceGuid g;
  const uint64_t a = Fnv1a(name, 0xcbf29ce484222325ULL), b = Fnv1a(name, 0x84222325cbf29ce4ULL);
  for (int i = 0; i < 8; ++i) {
    g.bytes[i] = static_cast<uint8_t>(a >> (8 * i));
    g.bytes[8 + i] = static_cast<uint8_t>(b >> (8 * i));
  }
  if (g.IsZero()) g.bytes[0] = 1;  // zero means the default device
  return g;
}

DSoundApi& AlsaDSoundApi() {
  static AlsaDSound api;
  return api;
}

DSoundApi& SystemDSoundApi() { return AlsaDSoundApi(); }

}  // namespace platform
