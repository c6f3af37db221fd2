#pragma once
// MIDI output as the client is written against it: output devices numbered
// 0 to count - 1 with a name each, opened by number, fed packed short
// messages (status byte in the low byte, then up to two data bytes), and a
// millisecond clock to time them by.
//
// Two implementations: SystemMidiApi() (Windows' multimedia MIDI outputs, or
// on Linux ALSA sequencer ports and JACK MIDI ports, listed together by name) and SimMidiApi (tests/support/midisim.h, devices and a
// clock in memory).
#include <cstdint>
#include <string>

namespace platform {

enum MidiResult : int {
  kMidiOk = 0,
  kMidiError = 1,         // the device refused the message or the open
  kMidiBadDevice = 2,     // no device with that id
  kMidiInvalidParam = 11, // not a short message
};

// The bytes a packed short message carries: 1 to 3, or 0 when its low byte
// is no status byte or starts a system-exclusive message, which is not short.
int ShortMessageLength(uint32_t message);

// One open output device. Deleting it closes it after what was sent has
// left. ShortMsg is called by one thread at a time, never from a real-time
// callback.
class MidiOutDevice {
 public:
  virtual ~MidiOutDevice() = default;
  virtual int ShortMsg(uint32_t message) = 0;
};

class MidiApi {
 public:
  virtual ~MidiApi() = default;
  // Takes a fresh look at the devices; ids index that look until the next.
  virtual int NumOutDevices() = 0;
  // kMidiOk and the name of device id, or kMidiBadDevice.
  virtual int OutDeviceName(int id, std::string& name) = 0;
  virtual int OpenOut(MidiOutDevice** device, int id) = 0;
  // Milliseconds of a monotonic clock, with their fraction.
  virtual double TimeMs() = 0;
  // Sleeps until TimeMs() would read at least ms. It may return sooner, so a
  // caller that must not be early looks at TimeMs() again. A deadline rather
  // than a length, so that time spent before the call is not slept again.
  virtual void SleepUntilMs(double ms) = 0;
};

// Windows: the multimedia MIDI output devices, timed by the multimedia clock
// at a 1-ms resolution. Linux: ALSA sequencer ports that take subscriptions (where the kernel offers a
// sequencer) followed by the MIDI input ports of the JACK server (when one
// is running; none is ever started for this). Safe to call from any thread.
MidiApi& SystemMidiApi();

}  // namespace platform
