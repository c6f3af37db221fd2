#pragma once
// The rules a local channel strip applies to the controls of its clock: the
// "Master MIDI Clock" box, "Start" and "Stop". The window mirrors these
// flags into its controls and calls these as the user acts.
#include "audio/midiclockoutput.h"

class MidiClockControls {
 public:
  static constexpr int kMasterBoxId = 1090;
  static constexpr int kStartId = 1091;
  static constexpr int kStopId = 1001;

  explicit MidiClockControls(MidiClockOutput& clock) : m_clock(clock) {}

  // The box changed: enables or disables the clock; the box is cleared again
  // when the clock did not open. Returns SetEnabled's result, so the window
  // shows the error on kMidiClockOpenFailed.
  int SetMasterBox(bool checked);
  // Re-applies the box's value, as after the strip's settings were re-delivered.
  int Refresh() { return SetMasterBox(m_checked); }
  void PressStart();
  void PressStop();

  bool Checked() const { return m_checked; }
  bool StartEnabled() const { return m_startEnabled; }
  bool StopEnabled() const { return m_stopEnabled; }

 private:
  MidiClockOutput& m_clock;
  bool m_checked = false;
  bool m_startEnabled = false;
  bool m_stopEnabled = false;
};
