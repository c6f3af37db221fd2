#pragma once
// plimb's preset file: a first line "plimb preset 1", then one "key value"
// line per setting (gain_db, highpass_hz, delay_ms, feedback, mix), numbers
// with a '.' whatever the locale. Keys a file lacks keep their defaults;
// unknown keys are skipped, so that a later version's file still loads.
#include <string>

#include "modules/plimb/plimbdsp.h"

namespace plimb {

std::string FormatPreset(const Params& p);
// False, with *out untouched, for text that is not a preset or holds a value
// that is not a number.
bool ParsePreset(const std::string& text, Params* out);

// Reads at most a few kilobytes; false when the file is missing, too long or
// not a preset.
bool ReadPresetFile(const std::string& path, Params* out);
// Writes beside the file and renames it into place, so that a failed write
// leaves the old preset whole.
bool WritePresetFile(const std::string& path, const Params& p);

}  // namespace plimb
