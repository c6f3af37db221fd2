/*
 * Loads and saves the audio settings by walking one table, kKeys, that ties each key name to a
 * member of AudioSettings. Loading, saving and the key count all use that table, so a new setting
 * needs a row there to be stored at all. Reads and writes go to the file last given to
 * SetAudioSettingsFile.
 */
#include "audio/audiosettings.h"

#include <cstdio>

#include "platform/profile.h"

AudioSettings g_audioSettings;

namespace {

const char kSection[] = "audioconfig";
std::string g_settingsFile = "zarvel.ini";

// Exactly one of field and array is set; word matters only with array.
struct Key {
  const char* name;
  int32_t AudioSettings::*field;
  int32_t (AudioSettings::*array)[4];
  int word;
};

// The key text is the member's own name, so renaming a member orphans its value in existing files.
// WORD(dsound_devicein, 2) yields "dsound_devicein_2".
#define FIELD(name) {#name, &AudioSettings::name, nullptr, 0}
#define WORD(base, i) {#base "_" #i, nullptr, &AudioSettings::base, i}
const Key kKeys[] = {
    FIELD(mode),
    FIELD(ks_srate), FIELD(ks_bps), FIELD(ks_devin), FIELD(ks_devout), FIELD(ks_blocksize), FIELD(ks_numblocks),
    FIELD(waveout_srate), FIELD(waveout_bps), FIELD(waveout_devicein), FIELD(waveout_deviceout),
    FIELD(waveout_blocksize), FIELD(waveout_numblocks),
    FIELD(dsound_srate), FIELD(dsound_bps),
    WORD(dsound_devicein, 0), WORD(dsound_devicein, 1), WORD(dsound_devicein, 2), WORD(dsound_devicein, 3),
    WORD(dsound_deviceout, 0), WORD(dsound_deviceout, 1), WORD(dsound_deviceout, 2), WORD(dsound_deviceout, 3),
    FIELD(dsound_blocksize), FIELD(dsound_numblocks),
    FIELD(asio_driver), FIELD(asio_input0), FIELD(asio_input1), FIELD(asio_output0), FIELD(asio_output1),
};
#undef FIELD
#undef WORD

int32_t& Value(AudioSettings& s, const Key& k) { return k.field ? s.*k.field : (s.*k.array)[k.word]; }

}  // namespace

void SetAudioSettingsFile(const std::string& fileName) { g_settingsFile = fileName; }
const std::string& AudioSettingsFile() { return g_settingsFile; }

void LoadAudioSettings(AudioSettings& settings) {
  for (const Key& k : kKeys) {
    int32_t& v = Value(settings, k);
    v = platform::GetProfileInt(kSection, k.name, v, g_settingsFile.c_str());
  }
}

bool SaveAudioSettings(const AudioSettings& settings) {
  AudioSettings copy = settings;
  bool ok = true;
  for (const Key& k : kKeys) {
    char text[16];
    snprintf(text, sizeof text, "%d", Value(copy, k));
    // The write stands before && ok so that one failure does not skip the remaining keys.
    ok = platform::WriteProfileString(kSection, k.name, text, g_settingsFile.c_str()) && ok;
  }
  return ok;
}

int AudioSettingsKeyCount() { return static_cast<int>(sizeof kKeys / sizeof kKeys[0]); }
