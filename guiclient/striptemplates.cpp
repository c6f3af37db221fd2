/*
 * Builds the grid templates of the mixer's strips, bar and labels. Each mixer strip function gives
 * Strip its own controls for the left columns and a MixGroup chosen by three flags, and Strip
 * joins the two into one template. Every template is a function-local static: it is built on the
 * first call, and the reference returned stays good until the program ends. Numbers repeat between
 * templates (1010 is the channel name in the local and the remote strip alike), so a number alone
 * does not tell which strip a control belongs to.
 */
#include "guiclient/striptemplates.h"

#include <vector>

namespace guiclient {
namespace {

using K = toolkit::ControlKind;
using Controls = std::vector<toolkit::ControlSpec>;

// Row and column count from 0. The braces fill the leading fields in their declared order; the row
// span is set by name afterwards.
toolkit::ControlSpec At(int id, K kind, const char* text, int row, int column, int rowSpan = 1) {
  toolkit::ControlSpec c{id, kind, text, row, column};
  c.rowSpan = rowSpan;
  return c;
}

// Works on a copy, so it can wrap an At call inside an initializer list.
toolkit::ControlSpec Spanning(toolkit::ControlSpec c, int columns) {
  c.columnSpan = columns;
  return c;
}

// The shared group: meter with its clip light and level text, pan and volume
// with their texts, mute and solo, and for local strips the effects pair.
Controls MixGroup(bool meter, bool solo, bool fx) {
  // The flags only leave controls out; those that remain keep their columns. Without meter and fx,
  // columns 4 to 6 get nothing and pan still sits in column 7, which keeps the strips aligned.
  Controls c;
  if (meter) {
    c.push_back(At(1048, K::kProgress, "Level", 0, kMeterColumn));
    c.push_back(At(1073, K::kProgress, "Clip", 0, kClipColumn));
    c.push_back(At(1081, K::kLabel, "xx dB", 1, kMeterColumn));
  }
  if (fx) {
    c.push_back(At(1058, K::kCheck, "FX", 0, kFxColumn));
    c.push_back(At(1059, K::kButton, "edit fx...", 1, kFxColumn));
  }
  // Pan, volume and their texts span rows 0 and 1, beside the pairs stacked in those rows, such as
  // mute over solo.
  c.push_back(At(1012, K::kSlider, "Pan", 0, kPanColumn, 2));
  c.push_back(At(1042, K::kLabel, "Center", 0, kPanTextColumn, 2));
  c.push_back(At(1013, K::kSlider, "Volume", 0, kVolumeColumn, 2));
  c.push_back(At(1041, K::kLabel, "+0.00 dB\nboost", 0, kVolumeTextColumn, 2));
  c.push_back(At(1016, K::kCheck, "mute", 0, kMuteSoloColumn));
  if (solo) c.push_back(At(1015, K::kCheck, "solo", 1, kMuteSoloColumn));
  return c;
}

// Own controls come first in the list, the shared group after them. Unless the caller names other
// columns, the meter's column 4 stretches.
toolkit::DialogTemplate Strip(int id, Controls own, Controls group, std::vector<int> stretchColumns = {kMeterColumn}) {
  own.insert(own.end(), group.begin(), group.end());
  return toolkit::DialogTemplate{id, nullptr, std::move(own), {}, std::move(stretchColumns)};
}

}  // namespace

const toolkit::DialogTemplate& RemoteStripTemplate() {
  static const toolkit::DialogTemplate t = Strip(101,
                                                 {
                                                     At(1046, K::kCheck, "receive", 0, 0),
                                                     At(1011, K::kEdit, "User", 0, 1),
                                                     At(1033, K::kLabel, "01", 0, 2),
                                                     At(1010, K::kEdit, "Channel name", 1, 1),
                                                 },
                                                 MixGroup(true, true, false));
  return t;
}

const toolkit::DialogTemplate& LocalStripTemplate() {
  // The only strip with the effects pair and a third row. The clock box spans columns 1 and 2, so
  // it ends just before Start and Stop in column 3, the last column left of the meter.
  static const toolkit::DialogTemplate t = Strip(104,
                                                 {
                                                     At(1061, K::kLabel, "01", 0, 0),
                                                     At(1010, K::kEdit, "Channel name", 0, 1),
                                                     At(1037, K::kCheck, "transmit", 0, 2),
                                                     At(1087, K::kLabel, "input #0", 1, 1),
                                                     Spanning(At(1090, K::kCheck, "Master MIDI Clock", 2, 1), 2),
                                                     At(1091, K::kButton, "Start", 1, 3),
                                                     At(1001, K::kButton, "Stop", 2, 3),
                                                 },
                                                 MixGroup(true, true, true));
  return t;
}

const toolkit::DialogTemplate& MasterStripTemplate() {
  // Solo is left out to match StageStripTarget, which has no setSolo of its own.
  static const toolkit::DialogTemplate t = Strip(105,
                                                 {
                                                     At(0, K::kLabel, "Master", 0, 0),
                                                     At(1053, K::kCheck, "Audio enabled", 0, 1),
                                                     At(1083, K::kLabel, "0:00.000 ", 1, 0),
                                                     At(1019, K::kButton, "Configure audio", 1, 1),
                                                 },
                                                 MixGroup(true, false, false));
  return t;
}

const toolkit::DialogTemplate& MetronomeStripTemplate() {
  // No meter: the label takes the meter's room.
  static const toolkit::DialogTemplate t =
      Strip(110, {At(0, K::kLabel, "Metronome", 0, 0)}, MixGroup(false, false, false), {0});
  return t;
}

const toolkit::DialogTemplate& IntervalBarTemplate() {
  static const toolkit::DialogTemplate t{111, nullptr, {At(1035, K::kProgress, "Interval progress", 0, 0)}, {}, {0}};
  return t;
}

const toolkit::DialogTemplate& SectionLabelTemplate(bool remote) {
  // Both templates are built on the first call, whichever is asked for; remote only picks the one
  // returned.
  static const toolkit::DialogTemplate local{121, nullptr, {At(0, K::kLabel, "Local channels", 0, 0)}, {}, {0}};
  static const toolkit::DialogTemplate other{120, nullptr, {At(0, K::kLabel, "Remote channels", 0, 0)}, {}, {0}};
  return remote ? other : local;
}

// Shown only; its controls are bound to nothing, so none has a number.
const toolkit::DialogTemplate& SessionControlsTemplate() {
  static const toolkit::DialogTemplate t{123,
                                         nullptr,
                                         {
                                             At(0, K::kLabel, "Session controls", 0, 0),
                                             At(0, K::kCheck, "Record WAV file", 0, 1),
                                             At(0, K::kCheck, "Record OGG File", 0, 2),
                                             At(0, K::kCheck, "Record multitrack", 0, 3),
                                             At(0, K::kButton, "Save and open new session", 0, 4),
                                         },
                                         {},
                                         {0}};
  return t;
}

}  // namespace guiclient
