#pragma once
// The mixer strips' templates. Every mixer strip ends in the same group of
// controls (meter, pan, volume, mute and solo) in the same grid columns
// from the right edge, so the columns of all strips line up one under the
// other; what a kind shows besides stands on the left.
#include "toolkit/dialogtemplate.h"

namespace guiclient {

// Grid columns of the shared group; the kind's own controls use the columns
// before kMeterColumn.
inline constexpr int kMeterColumn = 4;  // stretches with the strip
inline constexpr int kClipColumn = 5;
inline constexpr int kFxColumn = 6;
inline constexpr int kPanColumn = 7;
inline constexpr int kPanTextColumn = 8;
inline constexpr int kVolumeColumn = 9;
inline constexpr int kVolumeTextColumn = 10;
inline constexpr int kMuteSoloColumn = 11;

const toolkit::DialogTemplate& RemoteStripTemplate();    // 101
const toolkit::DialogTemplate& LocalStripTemplate();     // 104
const toolkit::DialogTemplate& MasterStripTemplate();    // 105
const toolkit::DialogTemplate& MetronomeStripTemplate(); // 110
const toolkit::DialogTemplate& IntervalBarTemplate();    // 111
const toolkit::DialogTemplate& SectionLabelTemplate(bool remote);  // 120 "Remote channels", 121 "Local channels"
const toolkit::DialogTemplate& SessionControlsTemplate();  // 123

}  // namespace guiclient
