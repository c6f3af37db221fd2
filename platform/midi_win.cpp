// MIDI output through the multimedia functions, timed by the multimedia
// clock. An open device holds the system timer at a 1-ms resolution, so that
// the clock and the sleeps between clock messages are as fine as a
// millisecond.
#include "platform/midi.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cmath>

#include "platform/widetext_win.h"

namespace platform {
namespace {

class WinMidiOut final : public MidiOutDevice {
 public:
  explicit WinMidiOut(HMIDIOUT handle) : m_handle(handle) { timeBeginPeriod(1); }
  ~WinMidiOut() override {
    midiOutClose(m_handle);
    timeEndPeriod(1);
  }
  int ShortMsg(uint32_t message) override {
    if (ShortMessageLength(message) == 0) return kMidiInvalidParam;
    return midiOutShortMsg(m_handle, message) == MMSYSERR_NOERROR ? kMidiOk : kMidiError;
  }

 private:
  HMIDIOUT m_handle;
};

class WinMidi final : public MidiApi {
 public:
  int NumOutDevices() override { return static_cast<int>(midiOutGetNumDevs()); }

  int OutDeviceName(int id, std::string& name) override {
    MIDIOUTCAPSW caps{};
    if (id < 0 || midiOutGetDevCapsW(static_cast<UINT_PTR>(id), &caps, sizeof caps) != MMSYSERR_NOERROR)
      return kMidiBadDevice;
    name = Utf8FromWide(caps.szPname);
    return kMidiOk;
  }

  int OpenOut(MidiOutDevice** device, int id) override {
    *device = nullptr;
    if (id < 0) return kMidiBadDevice;
    HMIDIOUT handle = nullptr;
    const MMRESULT r = midiOutOpen(&handle, static_cast<UINT>(id), 0, 0, CALLBACK_NULL);
    if (r == MMSYSERR_BADDEVICEID) return kMidiBadDevice;
    if (r != MMSYSERR_NOERROR) return kMidiError;
    *device = new WinMidiOut(handle);
    return kMidiOk;
  }

  // The multimedia clock's milliseconds, carried past its 49.7-day wrap.
  double TimeMs() override {
    const uint32_t now = timeGetTime();
    uint64_t seen = m_last.load(std::memory_order_relaxed);
    for (;;) {
      const uint32_t low = static_cast<uint32_t>(seen);
      uint64_t next = (seen & ~0xFFFFFFFFull) | now;
      if (now < low) {
        // Another thread's later reading, or the wrap.
        if (low - now < 0x80000000u) return static_cast<double>(seen);
        next += 0x100000000ull;
      }
      if (next == seen || m_last.compare_exchange_weak(seen, next, std::memory_order_relaxed))
        return static_cast<double>(next);
    }
  }

  void SleepUntilMs(double ms) override {
    const double left = ms - TimeMs();
    if (left > 0) Sleep(static_cast<DWORD>(std::ceil(left)));
  }

 private:
  std::atomic<uint64_t> m_last{0};
};

}  // namespace

MidiApi& SystemMidiApi() {
  static WinMidi api;
  return api;
}

}  // namespace platform
