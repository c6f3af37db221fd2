/*
 * Derives the button flags from the clock: the box stays checked only if enabling worked, and
 * pressing Start or Stop makes the other one available.
 */
#include "audio/midiclockcontrols.h"

int MidiClockControls::SetMasterBox(bool checked) {
  const int result = m_clock.SetEnabled(checked ? 1 : 0);
  m_checked = checked && m_clock.IsEnabled();
  m_startEnabled = m_clock.IsEnabled();
  m_stopEnabled = false;
  return result;
}

void MidiClockControls::PressStart() {
  m_clock.RequestStart();
  m_startEnabled = false;
  m_stopEnabled = true;
}

void MidiClockControls::PressStop() {
  m_clock.RequestStop();
  m_startEnabled = true;
  m_stopEnabled = false;
}
