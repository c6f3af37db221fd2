/*
 * Checks how audio settings travel to and from ini text: a full save and load, the values that
 * stay when a key is missing or unreadable, and the limits applied on loading. The AudioSettings
 * tests choose their file with SetAudioSettingsFile, which has to come before the load or save
 * because those calls take no path. The Profile tests work one layer below, on the functions that
 * read and write single keys, and compare the whole file afterwards to show that nothing else in
 * it changed.
 */
#include "audio/audiosettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "audio/tempdir.h"
#include "platform/profile.h"

namespace {

// Values for the round trip, which must lie in the ranges kept on loading or they would come back
// altered. Block sizes are whole stereo frames: 1536 bytes at 24 bits are 256 frames, 2048 at 32
// bits also 256. Neighbouring device fields differ, so that mixed-up keys show.
AudioSettings AllChanged() {
  AudioSettings s;
  s.mode = 2;
  s.ks_srate = 96000, s.ks_bps = 24, s.ks_devin = 3, s.ks_devout = 4, s.ks_blocksize = 1536, s.ks_numblocks = 3;
  s.waveout_srate = 22050, s.waveout_bps = 32, s.waveout_devicein = 5, s.waveout_deviceout = 6;
  s.waveout_blocksize = 2048, s.waveout_numblocks = 12;
  s.dsound_srate = 32000, s.dsound_bps = 24;
  // The dsound device values use the full 32-bit range, both signs and the extremes, because
  // loading does not limit them.
  const int32_t in[4] = {0x01020304, -2, 0x7fffffff, INT32_MIN};
  const int32_t out[4] = {-1, 0x0a0b0c0d, 17, -123456789};
  for (int i = 0; i < 4; ++i) s.dsound_devicein[i] = in[i], s.dsound_deviceout[i] = out[i];
  s.dsound_blocksize = 3072, s.dsound_numblocks = 5;
  s.asio_driver = 1, s.asio_input0 = 2, s.asio_input1 = 5, s.asio_output0 = 6, s.asio_output1 = 7;
  return s;
}

TEST(AudioSettings, EveryKeySurvivesASaveAndALoad) {
  TempDir dir;
  SetAudioSettingsFile(dir.File("zarvel.ini"));
  const AudioSettings saved = AllChanged();
  ASSERT_TRUE(SaveAudioSettings(saved));
  AudioSettings loaded;
  // Makes sure the defaults differ from what was saved; otherwise a load that did nothing would
  // pass.
  ASSERT_FALSE(loaded == saved);
  LoadAudioSettings(loaded);
  EXPECT_TRUE(loaded == saved);
  EXPECT_EQ(0, memcmp(loaded.dsound_deviceout, saved.dsound_deviceout, 16));
  // One line per key, each under its own name, in the one section.
  const std::string text = ProfileText(dir.Read("zarvel.ini"));
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(text.rfind("[audioconfig]\n", 0), 0u);
  // The line breaks on both sides make this match a complete line, with the array index as the
  // key's suffix.
  EXPECT_NE(text.find("\ndsound_deviceout_3=-123456789\n"), std::string::npos);
  EXPECT_NE(text.find("\nasio_input1=5\n"), std::string::npos);
  // The one extra line is the section header.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), AudioSettingsKeyCount() + 1);
}

TEST(AudioSettings, WithoutTheSectionTheDefaultsHold) {
  TempDir dir;
  // Both keys are real setting names, but in another section, so neither may be picked up.
  dir.Write("zarvel.ini", "[other]\nmode=3\nks_srate=8000\n");
  SetAudioSettingsFile(dir.File("zarvel.ini"));
  AudioSettings s;
  LoadAudioSettings(s);
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.ks_srate, 48000);
  EXPECT_EQ(s.ks_bps, 16);
  EXPECT_EQ(s.ks_numblocks, 8);
  EXPECT_EQ(s.ks_blocksize, 512);
  EXPECT_TRUE(s == AudioSettings{});
  SetAudioSettingsFile(dir.File("missing.ini"));
  LoadAudioSettings(s);
  EXPECT_TRUE(s == AudioSettings{});
}

TEST(AudioSettings, AMissingOrUnreadableKeyKeepsTheValueHeld) {
  TempDir dir;
  dir.Write("zarvel.ini", "[AudioConfig]\r\n Mode = 1 \r\nks_srate=abc\r\nks_bps\r\ndsound_devicein_0=-7x\r\n\x01\xff=\n");
  SetAudioSettingsFile(dir.File("zarvel.ini"));
  AudioSettings s;
  // Differs from the default of 48000, so a value that was kept can be told from one that was
  // reset.
  s.ks_srate = 22050;
  s.dsound_numblocks = 4;
  LoadAudioSettings(s);
  EXPECT_EQ(s.mode, 1);              // names compare without case, spaces trimmed
  EXPECT_EQ(s.ks_srate, 22050);      // not a number
  EXPECT_EQ(s.ks_bps, 16);           // no '='
  EXPECT_EQ(s.dsound_devicein[0], -7);  // the leading number counts
  EXPECT_EQ(s.dsound_numblocks, 4);  // absent
}

TEST(Profile, WritingAKeyKeepsEverythingElse) {
  TempDir dir;
  dir.Write("a.ini", "; note\n[first]\nx=1\n\n[audioconfig]\nmode=1\nkeep=yes\n[last]\nz=3\n");
  const std::string file = dir.File("a.ini");
  // A key that exists is replaced on its own line, in the spelling given here. A new key goes to
  // the end of its section, before [last], and a new section to the end of the file.
  ASSERT_TRUE(platform::WriteProfileString("audioconfig", "MODE", "2", file.c_str()));
  ASSERT_TRUE(platform::WriteProfileString("audioconfig", "added", "4", file.c_str()));
  ASSERT_TRUE(platform::WriteProfileString("new", "k", "5", file.c_str()));
  EXPECT_EQ(dir.Read("a.ini"),
            "; note\n[first]\nx=1\n\n[audioconfig]\nMODE=2\nkeep=yes\nadded=4\n[last]\nz=3\n[new]\nk=5\n");
  EXPECT_EQ(platform::GetProfileInt("last", "z", 0, file.c_str()), 3);
  // The directory does not exist, and the write reports failure instead of creating it.
  EXPECT_FALSE(platform::WriteProfileString("s", "k", "v", (dir.Path() + "/no/such/dir.ini").c_str()));
}

// A line too long to be a key is neither read as one nor lost on a write.
TEST(Profile, AnOverlongLineIsNoKeyAndIsKeptAsItIs) {
  TempDir dir;
  // Six characters over the limit. If the line were cut short and parsed, mode would come out as a
  // number starting with 3 instead of the fallback -5.
  const std::string longLine = "mode=3" + std::string(platform::kLongestProfileLine, '7');
  dir.Write("a.ini", "[audioconfig]\r\n" + longLine + "\r\nks_bps=24\r\n");
  const std::string file = dir.File("a.ini");
  EXPECT_EQ(platform::GetProfileInt("audioconfig", "mode", -5, file.c_str()), -5);
  EXPECT_EQ(platform::GetProfileInt("audioconfig", "ks_bps", 0, file.c_str()), 24);
  ASSERT_TRUE(platform::WriteProfileString("audioconfig", "ks_bps", "32", file.c_str()));
  // As the long line is no key, mode gets a new line at the end of the section. That line ends in
  // a plain line feed, while the existing ones keep their CR LF.
  ASSERT_TRUE(platform::WriteProfileString("audioconfig", "mode", "1", file.c_str()));
  EXPECT_EQ(dir.Read("a.ini"), "[audioconfig]\r\n" + longLine + "\r\nks_bps=32\r\nmode=1\n");
  EXPECT_EQ(platform::GetProfileInt("audioconfig", "mode", -5, file.c_str()), 1);
}

// Values that would size buffers or pick devices are held to what a sound
// device can mean; the rest of a record stays as it was read.
TEST(AudioSettings, EveryValueIsClampedToItsRangeWhenLoaded) {
  // The pointer to member lets one loop check any field. The table has values beyond either end,
  // such as a block size of 0 raised to 4, one 16-bit stereo frame, and values that must pass
  // unchanged: 24 bits, and a mode of 7, which is not limited.
  struct Case {
    const char* line;
    int32_t AudioSettings::*field;
    int32_t expected;
  } cases[] = {
      {"waveout_blocksize=2147483644", &AudioSettings::waveout_blocksize, 65536},
      {"waveout_numblocks=100000000", &AudioSettings::waveout_numblocks, 128},
      {"dsound_numblocks=-3", &AudioSettings::dsound_numblocks, 2},
      {"ks_blocksize=0", &AudioSettings::ks_blocksize, 4},
      {"ks_srate=2000000000", &AudioSettings::ks_srate, 384000},
      {"dsound_srate=0", &AudioSettings::dsound_srate, 8000},
      {"waveout_bps=7", &AudioSettings::waveout_bps, 16},
      {"ks_bps=24", &AudioSettings::ks_bps, 24},
      {"waveout_devicein=2147483647", &AudioSettings::waveout_devicein, 255},
      {"ks_devout=-9", &AudioSettings::ks_devout, -1},
      {"asio_output1=-6", &AudioSettings::asio_output1, 0},
      {"asio_driver=100000", &AudioSettings::asio_driver, 255},
      {"mode=7", &AudioSettings::mode, 7},
  };
  TempDir dir;
  SetAudioSettingsFile(dir.File("zarvel.ini"));
  for (const Case& c : cases) {
    dir.Write("zarvel.ini", std::string("[audioconfig]\n") + c.line + "\n");
    // A fresh record for each case, since a load keeps whatever the file does not name.
    AudioSettings s;
    LoadAudioSettings(s);
    EXPECT_EQ(s.*c.field, c.expected) << c.line;
  }
  // At 24 bits the largest block is the largest whole number of frames.
  dir.Write("zarvel.ini", "[audioconfig]\ndsound_bps=24\ndsound_blocksize=99999999\n");
  AudioSettings s;
  LoadAudioSettings(s);
  // A stereo frame at 24 bits has 6 bytes; 65536 / 6 gives 10922 whole frames, and 10922 * 6 =
  // 65532.
  EXPECT_EQ(s.dsound_blocksize, 65532);
  // An extreme device value has to survive clamping, and so does everything the load has already
  // limited: clamping twice changes nothing.
  s.dsound_devicein[2] = INT32_MIN;
  const AudioSettings before = s;
  ClampAudioSettings(s);
  EXPECT_TRUE(s == before) << "values in range are left alone";
}

}  // namespace
