#pragma once
// "Select MIDI Output" without the window: the window layer shows Names()
// in list box kListId, mirrors the user's choice into Select and ends the
// dialog with Ok() or Cancel().
#include <string>
#include <vector>

#include "platform/midi.h"

extern const char kMidiOutputDialogCaption[];  // "Select MIDI Output"
// Shown in the list in place of names when there is no output to choose.
extern const char kNoMidiOutputsText[];

class MidiOutputDialog {
 public:
  static constexpr int kTemplate = 124;
  static constexpr int kListId = 1092;

  // Lists the output devices in id order. A device whose name the platform
  // cannot give is listed with an empty name, which no open ever matches.
  explicit MidiOutputDialog(platform::MidiApi& api);

  const std::vector<std::string>& Names() const { return m_names; }
  // An index outside the list selects nothing.
  void Select(int index);
  int Selection() const { return m_selection; }

  // What the dialog ends with: the selected index, -1 for none or Cancel.
  int Ok() const { return m_selection; }
  static int Cancel() { return -1; }

 private:
  std::vector<std::string> m_names;
  int m_selection = -1;
};

// The name of device index as the platform gives it now; "" when it cannot.
std::string MidiOutputName(platform::MidiApi& api, int index);
