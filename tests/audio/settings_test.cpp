/*
 * Checks that audio settings survive the trip through an ini file, and that loading changes only
 * what the file validly provides. Each test points the process-wide settings file at a scratch
 * folder before it saves or loads, so that call must come first. Loading works on a struct the
 * caller already filled, which lets the tests tell a kept value from a default one. The last test
 * goes below the settings and checks the profile functions' editing of a file directly.
 */
#include "audio/audiosettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio/tempdir.h"
#include "platform/profile.h"

namespace {

AudioSettings AllChanged() {
  AudioSettings s;
  s.mode = 2;
  s.ks_srate = 96000, s.ks_bps = 24, s.ks_devin = 3, s.ks_devout = 4, s.ks_blocksize = 1536, s.ks_numblocks = 3;
  s.waveout_srate = 22050, s.waveout_bps = 32, s.waveout_devicein = 5, s.waveout_deviceout = 6;
  s.waveout_blocksize = 2048, s.waveout_numblocks = 12;
  s.dsound_srate = 32000, s.dsound_bps = 24;
  // Negative numbers and both ends of the 32-bit range show that sign and full width survive being
  // written as text.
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
  // Makes sure the defaults differ from the saved set; otherwise a load that did nothing would
  // pass.
  ASSERT_FALSE(loaded == saved);
  LoadAudioSettings(loaded);
  EXPECT_TRUE(loaded == saved);
  EXPECT_EQ(0, memcmp(loaded.dsound_deviceout, saved.dsound_deviceout, 16));
  // One line per key, each under its own name, in the one section.
  const std::string text = dir.Read("zarvel.ini");
  // rfind with position 0 can match only at the very start, so this reads as "starts with".
  EXPECT_EQ(text.rfind("[audioconfig]\n", 0), 0u);
  EXPECT_NE(text.find("\ndsound_deviceout_3=-123456789\n"), std::string::npos);
  EXPECT_NE(text.find("\nasio_input1=5\n"), std::string::npos);
  // One line break per key and one for the section line; a key left out or written twice changes
  // the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), AudioSettingsKeyCount() + 1);
}

TEST(AudioSettings, WithoutTheSectionTheDefaultsHold) {
  TempDir dir;
  // The keys carry valid names but stand in a foreign section, so neither 3 nor 8000 may be picked
  // up.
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
  dir.Write("zarvel.ini", "[AudioConfig]\r\n Mode = 1 \r\nks_srate=abc\r\nks_bps\r\nwaveout_srate=-7x\r\n\x01\xff=\n");
  SetAudioSettingsFile(dir.File("zarvel.ini"));
  AudioSettings s;
  // 11 and 4 are not the defaults, so a load that reset a bad or absent key to its default would
  // be noticed.
  s.ks_srate = 11;
  s.dsound_numblocks = 4;
  LoadAudioSettings(s);
  EXPECT_EQ(s.mode, 1);              // names compare without case, spaces trimmed
  EXPECT_EQ(s.ks_srate, 11);         // not a number
  EXPECT_EQ(s.ks_bps, 16);           // no '='
  EXPECT_EQ(s.waveout_srate, -7);    // the leading number counts
  EXPECT_EQ(s.dsound_numblocks, 4);  // absent
}

// A replaced key stays in its place but takes the caller's spelling, so mode becomes MODE. A new
// key goes to the end of its section, before [last], and a new section to the end of the file. The
// comment and the blank line stay.
TEST(Profile, WritingAKeyKeepsEverythingElse) {
  TempDir dir;
  dir.Write("a.ini", "; note\n[first]\nx=1\n\n[audioconfig]\nmode=1\nkeep=yes\n[last]\nz=3\n");
  const std::string file = dir.File("a.ini");
  ASSERT_TRUE(platform::WriteProfileString("audioconfig", "MODE", "2", file.c_str()));
  ASSERT_TRUE(platform::WriteProfileString("audioconfig", "added", "4", file.c_str()));
  ASSERT_TRUE(platform::WriteProfileString("new", "k", "5", file.c_str()));
  EXPECT_EQ(dir.Read("a.ini"),
            "; note\n[first]\nx=1\n\n[audioconfig]\nMODE=2\nkeep=yes\nadded=4\n[last]\nz=3\n[new]\nk=5\n");
  EXPECT_EQ(platform::GetProfileInt("last", "z", 0, file.c_str()), 3);
  // The parent folder does not exist, so the write has to report failure.
  EXPECT_FALSE(platform::WriteProfileString("s", "k", "v", (dir.Path() + "/no/such/dir.ini").c_str()));
}

}  // namespace
