/*
 * Moves the audio settings between a record in memory and one section of a settings file, and
 * brings them into range. A single table pairs each key with its place in the record, and loading,
 * saving and counting all run over it. Loading clamps at the end, while saving writes the values
 * as they are, so a caller that has edited them must clamp first.
 */
#include "audio/audiosettings.h"

#include <string>
#include <vector>

#include "platform/profile.h"

AudioSettings g_audioSettings;

namespace {

const char kSection[] = "audioconfig";
std::string g_settingsFile = "zarvel.ini";

// Exactly one of field and array is set: field for a plain member, array together with word for
// one element of a four-word id.
struct Key {
  const char* name;
  int32_t AudioSettings::*field;
  int32_t (AudioSettings::*array)[4];
  int word;
};

// The member's own name becomes the key in the file, so renaming a member loses its stored value.
// WORD(dsound_devicein, 2) makes the key dsound_devicein_2.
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
  std::vector<platform::ProfileValue> values;
  // Filled in table order, so that values[i] belongs to kKeys[i] in the loop below.
  for (const Key& k : kKeys) values.push_back({k.name, "", false});
  platform::ReadProfileSection(kSection, values, g_settingsFile.c_str());
  for (size_t i = 0; i < values.size(); ++i) {
    int32_t& v = Value(settings, kKeys[i]);
    if (values[i].found) v = platform::ProfileValueInt(values[i].value, v);
  }
  ClampAudioSettings(settings);
}

bool SaveAudioSettings(const AudioSettings& settings) {
  // Value returns a writable reference, which a const record cannot give, hence the copy.
  AudioSettings copy = settings;
  std::vector<platform::ProfileValue> values;
  for (const Key& k : kKeys) values.push_back({k.name, std::to_string(Value(copy, k)), false});
  return platform::WriteProfileSection(kSection, values, g_settingsFile.c_str());
}

namespace {

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Widths the conversions know; anything else is taken as 16 bits, as the
// device page shows it.
int32_t Width(int32_t bits) { return bits == 24 || bits == 32 ? bits : 16; }

// Between one frame and the largest whole number of frames that fit in
// kLargestAudioBlock; a size that is no whole number of frames stays so (the
// back end refuses it).
int32_t BlockSize(int32_t bytes, int32_t bits) {
  // Two channels make 4 bytes at 16 bits, 6 at 24 and 8 at 32. At 24 bits the upper limit is 65536
  // / 6 * 6 = 65532.
  const int32_t frame = 2 * (bits / 8);
  return Clamp(bytes, frame, kLargestAudioBlock / frame * frame);
}

void ClampDevice(int32_t& rate, int32_t& bits, int32_t& count, int32_t& size) {
  rate = Clamp(rate, kLowestSampleRate, kHighestSampleRate);
  // The width is settled before the size, because the frame size and so the block limits depend on
  // it.
  bits = Width(bits);
  count = Clamp(count, kFewestAudioBlocks, kMostAudioBlocks);
  size = BlockSize(size, bits);
}

}  // namespace

void ClampAudioSettings(AudioSettings& s) {
  ClampDevice(s.ks_srate, s.ks_bps, s.ks_numblocks, s.ks_blocksize);
  ClampDevice(s.waveout_srate, s.waveout_bps, s.waveout_numblocks, s.waveout_blocksize);
  ClampDevice(s.dsound_srate, s.dsound_bps, s.dsound_numblocks, s.dsound_blocksize);
  for (int32_t* id : {&s.ks_devin, &s.ks_devout, &s.waveout_devicein, &s.waveout_deviceout})
    *id = Clamp(*id, -1, kHighestAudioIndex);
  for (int32_t* n : {&s.asio_driver, &s.asio_input0, &s.asio_input1, &s.asio_output0, &s.asio_output1})
    *n = Clamp(*n, 0, kHighestAudioIndex);
}

// Taken from the table, so a new entry is counted without a change here.
int AudioSettingsKeyCount() { return static_cast<int>(sizeof kKeys / sizeof kKeys[0]); }
