#pragma once
// "Select MIDI Output" (template 124) over its model: the device names in
// list box 1092, "OK" and "Cancel". GUI thread only.
#include "audio/midioutputdialog.h"

class QWidget;

namespace guiclient {

// Runs the dialog modally over owner; the device index chosen, -1 for none
// or Cancel.
int RunMidiOutputWnd(QWidget* owner, MidiOutputDialog& model);

}  // namespace guiclient
