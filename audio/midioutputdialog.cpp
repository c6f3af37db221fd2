/*
 * Lists the output device names once, at construction, so a list position doubles as a device id
 * when the dialog ends.
 */
#include "audio/midioutputdialog.h"

const char kMidiOutputDialogCaption[] = "Select MIDI Output";
const char kNoMidiOutputsText[] = "No MIDI outputs found";

std::string MidiOutputName(platform::MidiApi& api, int index) {
  std::string name;
  if (api.OutDeviceName(index, name) != platform::kMidiOk) name.clear();
  return name;
}

MidiOutputDialog::MidiOutputDialog(platform::MidiApi& api) {
  const int count = api.NumOutDevices();
  for (int id = 0; id < count; ++id) m_names.push_back(MidiOutputName(api, id));
}

void MidiOutputDialog::Select(int index) {
  // With three names, 2 is kept and 3 becomes -1.
  m_selection = index >= 0 && index < static_cast<int>(m_names.size()) ? index : -1;
}
