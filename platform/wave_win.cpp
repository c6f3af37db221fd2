// The multimedia wave functions behind the wave interface. The client polls
// its own headers' flags; the system fills a WAVEHDR of its own for each,
// and the device's callback copies the completion over to the client's
// header (the callback may call no wave function, only set memory).
//
// Playback that has nothing queued (the first block, or after an underrun)
// gets one block of silence ahead of the next, as on Linux: capture paces
// the client, so without it every block would arrive just as the previous
// one ends, and any unevenness in capture would be heard as a gap.
#include "platform/wave.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/waveformat_win.h"
#include "platform/widetext_win.h"

namespace platform {
namespace {

// Kept per thread, so a failed open on one thread cannot overwrite the reason another thread is
// about to read.
thread_local std::string t_openFailure;

// Codes without a counterpart in WaveResult, such as a device already allocated, collapse into
// kWaveError. WinWave::Open therefore keeps the raw code too and passes it to ErrorText for the
// detail.
int Result(MMRESULT r) {
  switch (r) {
    case MMSYSERR_NOERROR: return kWaveOk;
    case MMSYSERR_BADDEVICEID: return kWaveBadDevice;
    case WAVERR_BADFORMAT: return kWaveBadFormat;
    case WAVERR_STILLPLAYING: return kWaveStillPlaying;
    case WAVERR_UNPREPARED: return kWaveUnprepared;
    default: return kWaveError;
  }
}

std::string ErrorText(MMRESULT r, bool capture) {
  wchar_t text[MAXERRORLENGTH] = {};
  const MMRESULT got = capture ? waveInGetErrorTextW(r, text, MAXERRORLENGTH) : waveOutGetErrorTextW(r, text, MAXERRORLENGTH);
  if (got != MMSYSERR_NOERROR) return "error " + std::to_string(r);
  return Utf8FromWide(text);
}

std::string DeviceName(bool capture, int id) {
  if (capture) {
    WAVEINCAPSW caps{};
    // The id passes through UINT first, so a negative value is not sign-extended when it widens to
    // a 64-bit UINT_PTR.
    if (waveInGetDevCapsW(static_cast<UINT_PTR>(static_cast<UINT>(id)), &caps, sizeof caps) == MMSYSERR_NOERROR)
      return "'" + Utf8FromWide(caps.szPname) + "'";
  } else {
    WAVEOUTCAPSW caps{};
    if (waveOutGetDevCapsW(static_cast<UINT_PTR>(static_cast<UINT>(id)), &caps, sizeof caps) == MMSYSERR_NOERROR)
      return "'" + Utf8FromWide(caps.szPname) + "'";
  }
  // Reached when the system cannot describe the device; id 7 then reads "number 7" in the failure
  // text.
  return "number " + std::to_string(id);
}

// Pairs each prepared client header with a Slot that holds the system's WAVEHDR. PrepareHeader
// creates the slot, AddBuffer queues it, Done carries its completion back to the client header and
// UnprepareHeader destroys it. Done can run while the client is inside another method, so the
// counters and flags both sides touch are atomic.
class WinWaveDevice final : public WaveDevice {
 public:
  explicit WinWaveDevice(bool capture) : m_capture(capture) {}
  ~WinWaveDevice() override {
    // The order matters: the system refuses to unprepare a block that is still queued, and refuses
    // to close a device that still holds blocks. The handle checks cover an object whose open
    // failed.
    Reset();
    for (const std::unique_ptr<Slot>& s : m_slots) UnprepareSystem(&s->hdr);
    UnprepareSystem(&m_silence.hdr);
    if (m_capture && m_in) waveInClose(m_in);
    if (!m_capture && m_out) waveOutClose(m_out);
  }

  // Returns the system's own code rather than a WaveResult, because the caller needs it for the
  // error text as well. The address of this object goes to the system as callback data, so the
  // object must stay where it is while the device is open.
  MMRESULT Open(int id, const WaveFormat& f, uint32_t flags) {
    WAVEFORMATEX wfx = SystemPcmFormat(f);
    const UINT device = id == kWaveMapper ? WAVE_MAPPER : static_cast<UINT>(id);
    const DWORD open = CALLBACK_FUNCTION | ((flags & kWaveFormatDirect) ? WAVE_FORMAT_DIRECT : 0);
    const DWORD_PTR proc = reinterpret_cast<DWORD_PTR>(&WinWaveDevice::Done);
    const DWORD_PTR self = reinterpret_cast<DWORD_PTR>(this);
    return m_capture ? waveInOpen(&m_in, device, &wfx, proc, self, open)
                     : waveOutOpen(&m_out, device, &wfx, proc, self, open);
  }

  int PrepareHeader(WaveHeader* h) override {
    if (!h || !h->data) return kWaveError;
    // Preparing twice succeeds without a second slot, so a header has at most one entry in
    // m_slots.
    if (h->flags.load() & kWaveHeaderPrepared) return kWaveOk;
    // Allocated on its own because the system keeps the address of hdr and dwUser points back at
    // the slot; growing m_slots moves only the pointers.
    auto slot = std::make_unique<Slot>();
    slot->owner = h;
    slot->hdr.lpData = h->data;
    slot->hdr.dwBufferLength = h->bufferLength;
    slot->hdr.dwUser = reinterpret_cast<DWORD_PTR>(slot.get());
    const MMRESULT r = m_capture ? waveInPrepareHeader(m_in, &slot->hdr, sizeof slot->hdr)
                                 : waveOutPrepareHeader(m_out, &slot->hdr, sizeof slot->hdr);
    if (r != MMSYSERR_NOERROR) return Result(r);
    // The silence grows to the largest playback block prepared so far. With blocks of 1024, 4096
    // and 2048 bytes it is built at 1024, rebuilt at 4096 and left alone for the third.
    if (!m_capture && h->bufferLength > m_silenceData.size()) {
      UnprepareSystem(&m_silence.hdr);
      m_silenceData.assign(h->bufferLength, 0);
      m_silence.hdr = WAVEHDR{};
      m_silence.hdr.lpData = m_silenceData.data();
      m_silence.hdr.dwBufferLength = h->bufferLength;
      m_silence.hdr.dwUser = reinterpret_cast<DWORD_PTR>(&m_silence);
      // An empty m_silenceData is the sign that there is no usable silence: AddBuffer then plays
      // without the lead-in, and the client's header is still prepared normally.
      if (waveOutPrepareHeader(m_out, &m_silence.hdr, sizeof m_silence.hdr) != MMSYSERR_NOERROR) m_silenceData.clear();
    }
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_slots.push_back(std::move(slot));
    }
    h->flags.fetch_or(kWaveHeaderPrepared);
    return kWaveOk;
  }

  int UnprepareHeader(WaveHeader* h) override {
    // Acquire pairs with the release in MarkWaveHeaderDone. Once the queue flag is seen cleared,
    // Done has finished with the slot, so it may be destroyed.
    if (h->flags.load(std::memory_order_acquire) & kWaveHeaderInQueue) return kWaveStillPlaying;
    std::lock_guard<std::mutex> lock(m_lock);
    for (size_t i = 0; i < m_slots.size(); ++i) {
      if (m_slots[i]->owner != h) continue;
      const int r = UnprepareSystem(&m_slots[i]->hdr);
      // On a refusal the slot stays, since the system may still refer to its WAVEHDR.
      if (r != kWaveOk) return r;
      m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(i));
      h->flags.fetch_and(~kWaveHeaderPrepared);
      return kWaveOk;
    }
    return kWaveUnprepared;
  }

  int AddBuffer(WaveHeader* h) override {
    Slot* slot = Find(h);
    if (!slot || !(h->flags.load(std::memory_order_relaxed) & kWaveHeaderPrepared)) return kWaveUnprepared;
    if (m_capture) h->bytesRecorded.store(0, std::memory_order_relaxed);
    slot->hdr.dwBufferLength = h->bufferLength;
    slot->hdr.dwBytesRecorded = 0;
    // Drops WHDR_DONE left by the previous round while keeping the block prepared, so a header can
    // cycle without being prepared again.
    slot->hdr.dwFlags = WHDR_PREPARED;
    uint32_t f = h->flags.load(std::memory_order_relaxed);
    // Sets the queue flag and clears done in one step, for example 0x03 to 0x12. This must precede
    // the system call, because the block may complete before that call returns and a later update
    // would wipe out its done flag. A failed exchange reloads f and tries again.
    while (!h->flags.compare_exchange_weak(f, (f | kWaveHeaderInQueue) & ~kWaveHeaderDone)) {
    }
    // The exchange claims the single silence block, so it is not written again while the system
    // still holds it. If the queue runs dry before the silence has come back, the client's block
    // goes out without a new one.
    if (!m_capture && m_queued.load() == 0 && !m_silenceData.empty() && !m_silenceQueued.exchange(true)) {
      m_silence.hdr.dwFlags = WHDR_PREPARED;
      if (waveOutWrite(m_out, &m_silence.hdr, sizeof m_silence.hdr) != MMSYSERR_NOERROR) m_silenceQueued.store(false);
    }
    // Counted before the hand-over for the same reason: Done could otherwise subtract first and
    // leave the count at -1 for a moment.
    m_queued.fetch_add(1);
    const MMRESULT r = m_capture ? waveInAddBuffer(m_in, &slot->hdr, sizeof slot->hdr)
                                 : waveOutWrite(m_out, &slot->hdr, sizeof slot->hdr);
    if (r != MMSYSERR_NOERROR) {
      // The system did not take the block, so no callback will follow and the count and queue flag
      // are undone here. Done stays clear, so the caller has to go by the result.
      m_queued.fetch_sub(1);
      h->flags.fetch_and(~kWaveHeaderInQueue);
      return Result(r);
    }
    return kWaveOk;
  }

  int Start() override { return Result(m_capture ? waveInStart(m_in) : waveOutRestart(m_out)); }

  // The system hands every queued header back through the callback before
  // the reset returns.
  int Reset() override {
    if (m_capture) return m_in ? Result(waveInReset(m_in)) : kWaveOk;
    return m_out ? Result(waveOutReset(m_out)) : kWaveOk;
  }

 private:
  struct Slot {
    WAVEHDR hdr{};
    WaveHeader* owner = nullptr;
  };

  // Runs in the system's callback for each finished block; the open and close notices are dropped
  // by the message test. It finds the slot through dwUser and takes no lock, so it cannot deadlock
  // with a client call that holds m_lock.
  static void CALLBACK Done(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message != WOM_DONE && message != WIM_DATA) return;
    const WAVEHDR* hdr = reinterpret_cast<const WAVEHDR*>(param1);
    Slot* slot = reinterpret_cast<Slot*>(hdr->dwUser);
    auto* self = reinterpret_cast<WinWaveDevice*>(instance);
    if (!slot) return;
    if (slot == &self->m_silence) {
      self->m_silenceQueued.store(false);
      return;
    }
    // The count falls before the header is marked done, so a client that sees done and queues
    // again at once finds the right count. With a single block cycling it reads 0, which brings in
    // the silence. Marking done comes last because the client may then unprepare the header and
    // destroy the slot.
    self->m_queued.fetch_sub(1);
    if (message == WIM_DATA) slot->owner->bytesRecorded.store(hdr->dwBytesRecorded, std::memory_order_relaxed);
    MarkWaveHeaderDone(slot->owner);
  }

  // The slots change only while the device is set up and taken down, never
  // while blocks cycle; the lock keeps a late look-up safe all the same.
  Slot* Find(WaveHeader* h) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::unique_ptr<Slot>& s : m_slots)
      if (s->owner == h) return s.get();
    return nullptr;
  }

  int UnprepareSystem(WAVEHDR* hdr) {
    // Makes the call harmless for a WAVEHDR that was never prepared, as m_silence is on a capture
    // device.
    if (!(hdr->dwFlags & WHDR_PREPARED)) return kWaveOk;
    return Result(m_capture ? waveInUnprepareHeader(m_in, hdr, sizeof *hdr)
                            : waveOutUnprepareHeader(m_out, hdr, sizeof *hdr));
  }

  const bool m_capture;
  HWAVEIN m_in = nullptr;
  HWAVEOUT m_out = nullptr;
  // Guards the list m_slots, not the contents of a slot.
  std::mutex m_lock;
  std::vector<std::unique_ptr<Slot>> m_slots;
  std::atomic<int> m_queued{0};  // client headers the system holds
  Slot m_silence;                // playback: the block of silence, owned by no client header
  std::vector<char> m_silenceData;
  // Set while the system holds the silence block; cleared by Done or by a failed write.
  std::atomic<bool> m_silenceQueued{false};
};

class WinWave final : public WaveApi {
 public:
  int Open(WaveDevice** device, bool capture, int id, const WaveFormat& format, uint32_t flags) override {
    *device = nullptr;
    t_openFailure.clear();
    // Owned here until the open succeeds, so a failure destroys the object; on success ownership
    // passes to the caller through the out parameter.
    auto d = std::make_unique<WinWaveDevice>(capture);
    const MMRESULT r = d->Open(id, format, flags);
    if (r != MMSYSERR_NOERROR) {
      char text[512];
      snprintf(text, sizeof text, "the wave-%s device %s does not open for %d-bit audio, %d channels at %d Hz (%s)",
               capture ? "in" : "out", id == kWaveMapper ? "'wave mapper'" : DeviceName(capture, id).c_str(),
               format.bitsPerSample, format.channels, format.sampleRate, ErrorText(r, capture).c_str());
      t_openFailure = text;
      return Result(r);
    }
    *device = d.release();
    return kWaveOk;
  }

  int NumOutDevices() override { return static_cast<int>(waveOutGetNumDevs()); }

  int OutDeviceName(int id, std::string& name) override {
    WAVEOUTCAPSW caps{};
    const UINT device = id == kWaveMapper ? WAVE_MAPPER : static_cast<UINT>(id);
    const MMRESULT r = waveOutGetDevCapsW(device, &caps, sizeof caps);
    if (r != MMSYSERR_NOERROR) return Result(r);
    name = Utf8FromWide(caps.szPname);
    return kWaveOk;
  }

  std::string LastOpenFailure() override { return t_openFailure; }
};

}  // namespace

// Copies blockAlign and avgBytesPerSecond as given, so they must already agree with the other
// fields, as MakePcmFormat ensures. For 16-bit stereo at 44100 Hz they are 4 and 176400.
WAVEFORMATEX SystemPcmFormat(const WaveFormat& f) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<WORD>(f.channels);
  wfx.nSamplesPerSec = static_cast<DWORD>(f.sampleRate);
  wfx.wBitsPerSample = static_cast<WORD>(f.bitsPerSample);
  wfx.nBlockAlign = static_cast<WORD>(f.blockAlign);
  wfx.nAvgBytesPerSec = static_cast<DWORD>(f.avgBytesPerSecond);
  wfx.cbSize = 0;
  return wfx;
}

WaveApi& SystemWaveApi() {
  static WinWave api;
  return api;
}

}  // namespace platform
