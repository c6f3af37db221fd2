#pragma once
// The audio device settings: every value of the section "audioconfig" of the
// settings file, each a signed 32-bit integer. The defaults are the values in
// force when the file or a key is missing.
#include <cstdint>
#include <string>

struct AudioSettings {
  int32_t mode = 0;  // 0 kernel streaming, 1 DirectSound, 2 WaveOut, 3 ASIO; others open nothing

  int32_t ks_srate = 48000;
  int32_t ks_bps = 16;
  int32_t ks_devin = -1;
  int32_t ks_devout = -1;
  int32_t ks_blocksize = 512;
  int32_t ks_numblocks = 8;

  int32_t waveout_srate = 44100;
  int32_t waveout_bps = 16;
  int32_t waveout_devicein = -1;
  int32_t waveout_deviceout = -1;
  int32_t waveout_blocksize = 4096;
  int32_t waveout_numblocks = 8;

  int32_t dsound_srate = 44100;
  int32_t dsound_bps = 16;
  // Device ids as four 32-bit words in memory order; all zero = default device.
  int32_t dsound_devicein[4] = {0, 0, 0, 0};
  int32_t dsound_deviceout[4] = {0, 0, 0, 0};
  int32_t dsound_blocksize = 1024;
  int32_t dsound_numblocks = 16;

  // In this order: it is the order the module's page receives them in.
  int32_t asio_driver = 0;
  int32_t asio_input0 = 0;
  int32_t asio_input1 = 1;
  int32_t asio_output0 = 0;
  int32_t asio_output1 = 1;

  bool operator==(const AudioSettings&) const = default;
};

// The process-wide record.
extern AudioSettings g_audioSettings;

// The settings file all later loads and saves use.
void SetAudioSettingsFile(const std::string& fileName);
const std::string& AudioSettingsFile();

// Reads every key from "audioconfig" of the remembered file in one pass; a
// missing key keeps the value held now. The values are then clamped.
void LoadAudioSettings(AudioSettings& settings = g_audioSettings);
// Writes every key as decimal text in one write of the file; false when the
// file could not be written.
bool SaveAudioSettings(const AudioSettings& settings = g_audioSettings);

// The ranges a value may take before it sizes a buffer or picks a device: a
// hand-edited file must not make the client ask for gigabytes or loop over a
// hundred million blocks. The mode is left as it is (an unknown one opens
// nothing), and so are the DirectSound device words (any value names a device).
inline constexpr int32_t kLowestSampleRate = 8000, kHighestSampleRate = 384000;
inline constexpr int32_t kFewestAudioBlocks = 2, kMostAudioBlocks = 128;
inline constexpr int32_t kLargestAudioBlock = 64 * 1024;  // bytes
inline constexpr int32_t kHighestAudioIndex = 255;         // device ids, ASIO driver and channels
// Widths other than 16, 24 and 32 become 16; block sizes run from one frame to
// kLargestAudioBlock; device ids from -1 (the default device) up.
void ClampAudioSettings(AudioSettings& settings);

// The number of keys the section holds.
int AudioSettingsKeyCount();
