#pragma once
// MIDI output devices without hardware, and a clock the caller sets. Every
// message sent is kept with the clock's reading at the time, per device,
// across opens; the caller can wait until the clock has been read a number
// of times, which tells it that a polling sender has looked at a time it
// set. A sleep on that clock ends when the caller sets a time at or past its
// deadline, or after at most 1 ms of real time, so a sender polls as it would
// on a running clock; the last deadline asked for is kept. All calls may
// come from any thread.
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi.h"

namespace platform {

class SimMidiApi final : public MidiApi {
 public:
  struct Sent {
    uint32_t message;
    double timeMs;
  };

  // A device that can be listed; one not openable refuses every open, and a
  // device whose name query fails answers OutDeviceName with an error.
  void AddDevice(const std::string& name, bool openable = true, bool nameFails = false);

  int NumOutDevices() override;
  int OutDeviceName(int id, std::string& name) override;
  int OpenOut(MidiOutDevice** device, int id) override;
  double TimeMs() override;
  void SleepUntilMs(double ms) override;

  void SetTime(double ms);
  // The deadline of the latest SleepUntilMs, NaN before the first.
  double LastWakeRequest();
  // Waits until the clock has been read `reads` more times than when called
  // or timeoutMs of real time have passed; false on time-out.
  bool WaitForClockReads(int reads, int timeoutMs = 5000);
  // Waits until device (by index) has received at least `count` messages.
  bool WaitForMessages(int device, size_t count, int timeoutMs = 5000);

  std::vector<Sent> Messages(int device);
  bool IsOpen(int device);
  int OpenCount(int device);

 private:
  friend class SimMidiOut;
  struct Device {
    std::string name;
    bool openable = true;
    bool nameFails = false;
    bool open = false;
    int opens = 0;
    std::vector<Sent> sent;
  };
  void Record(int device, uint32_t message);
  void Close(int device);

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Device> m_devices;
  double m_timeMs = 0;
  long m_clockReads = 0;
  double m_lastWakeRequest = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace platform
