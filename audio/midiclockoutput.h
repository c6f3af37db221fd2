#pragma once
// The client as master clock for external MIDI gear: Start, then Timing
// Clock at 24 per beat of the jam's tempo, then Stop, sent to one MIDI output
// device by a worker thread. Start waits for the next interval to begin, so a
// sequencer started from here runs in step with the jam.
//
// Threads: every member function is called by the window thread. The worker
// reads the interval clock through the source it was given and the device
// through the MIDI api; the state is the only thing both threads write.
#include <atomic>
#include <functional>
#include <string>

#include "audio/midioutputdialog.h"
#include "platform/midi.h"
#include "platform/thread.h"

// How the clock reads the session engine, from its worker thread: false
// while no engine exists; otherwise the position within the current interval
// in samples (never negative) and the tempo in force in beats per minute.
// The application wires it to the engine; it must stay callable for as long
// as the clock is enabled.
using IntervalClockSource = std::function<bool(int* position, int* bpm)>;

extern const char kMidiErrorCaption[];  // "MIDI Error"
// "Could not open device %s" with the name in place of %s, taken as plain text.
std::string MidiOpenFailureText(const std::string& device);

// The Timing Clock period at a tempo: 60000 / (bpm * 24 truncated). A tempo
// that gives no clocks per minute gives an infinite period: no clocks at all.
double MidiTickPeriodMs(int bpm);

enum MidiClockMessage : uint32_t { kMidiStart = 0xFA, kMidiTimingClock = 0xF8, kMidiStop = 0xFC };

// What SetEnabled reports for the window to act on.
enum MidiClockResult : int {
  kMidiClockDone = 0,        // the flag is as asked (open, when enabling)
  kMidiClockCancelled = 1,   // no device chosen; disabled
  kMidiClockOpenFailed = 2,  // show ErrorText() captioned kMidiErrorCaption; disabled
};

class MidiClockOutput {
 public:
  enum State : int { kIdle = 0, kRunning = 1, kStopRequested = 2, kStartRequested = 3 };
  // Runs "Select MIDI Output" modally over the parent window and returns the
  // value the dialog ended with: a device index, or -1.
  using DeviceChooser = std::function<int(MidiOutputDialog& dialog)>;

  MidiClockOutput(platform::MidiApi& api, IntervalClockSource source);
  // Disables, which sends Stop first when the clock runs.
  ~MidiClockOutput();
  MidiClockOutput(const MidiClockOutput&) = delete;
  MidiClockOutput& operator=(const MidiClockOutput&) = delete;

  // Owner of the device dialog and the error message; kept for the window layer.
  void SetParentWindow(void* window) { m_parent = window; }
  // Without a chooser, enabling with no device chosen counts as cancelled.
  void SetDeviceChooser(DeviceChooser chooser) { m_chooser = std::move(chooser); }
  // Off unless asked for: the worker runs at normal priority, where a
  // machine busy on every core can hold a clock back by several ms. On, the
  // next enable's worker asks for real-time scheduling, and stays at normal
  // priority where the system refuses it.
  void SetRealtimeWorker(bool on) { m_realtimeWorker = on; }

  // Enabling asks for a device when none is chosen, then blocks until the
  // worker has opened it or failed to. Disabling blocks until the worker
  // has sent Stop (when running), closed the device and ended.
  int SetEnabled(int flag);
  bool IsEnabled() const { return m_enabled != 0; }
  void RequestStart() { m_state.store(kStartRequested, std::memory_order_release); }
  void RequestStop() { m_state.store(kStopRequested, std::memory_order_release); }
  int GetState() const { return m_state.load(std::memory_order_acquire); }

  // Empty until a device is chosen; forgotten on disabling and after a failed open.
  const std::string& DeviceName() const { return m_deviceName; }
  // The message of the last kMidiClockOpenFailed.
  const std::string& ErrorText() const { return m_errorText; }

 private:
  void Work(bool realtime);
  void EndWorker();
  // The interval position, when an engine exists.
  bool ReadPosition(int* position, int* bpm);

  platform::MidiApi& m_api;
  const IntervalClockSource m_source;
  DeviceChooser m_chooser;
  void* m_parent = nullptr;
  bool m_realtimeWorker = false;
  int m_enabled = 0;
  std::string m_deviceName;
  std::string m_errorText;

  platform::Thread m_worker;
  bool m_hasWorker = false;
  std::atomic<bool> m_stopWorker{false};
  std::atomic<int> m_state{kIdle};
  std::atomic<int> m_openStatus{0};  // -1 pending, 0 opened, 1 failed

  // The worker's alone.
  platform::MidiOutDevice* m_out = nullptr;
  int m_lastPosition = 0;
  double m_tickPeriodMs = 0;
  double m_lastTickMs = 0;
};
