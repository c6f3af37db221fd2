/*
 * Stores settings in an ini file and reads them back, first one key at a time, then a section of
 * several keys at once. Values go in as text and come out as text or as a number, with the
 * caller's default standing in for what is missing. The tests that touch a file give its full path
 * inside a scratch folder of their own, so the user's real settings stay out of it.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/scratchdir.h"

using namespace platform;
using testsupport::ScratchDir;

TEST(Profile, WrittenValuesReadBackAndMissingOnesGiveTheDefault) {
  ScratchDir dir;
  const std::string ini = dir.File("zarvel.ini");
  // Must run before the first write, while the file does not exist yet.
  EXPECT_EQ(GetProfileInt("audioconfig", "mode", 7, ini.c_str()), 7) << "no file yet";
  EXPECT_EQ(GetProfileString("audioconfig", "name", "dflt", ini.c_str()), "dflt");
  ASSERT_TRUE(WriteProfileString("audioconfig", "mode", "3", ini.c_str()));
  ASSERT_TRUE(WriteProfileString("audioconfig", "rate", "-48000x", ini.c_str()));
  ASSERT_TRUE(WriteProfileString("audioconfig", "word", "abc", ini.c_str()));
  ASSERT_TRUE(WriteProfileString("other", "mode", "9", ini.c_str()));
  // The second write to the same key replaces 3, so the table below expects 4.
  ASSERT_TRUE(WriteProfileString("audioconfig", "mode", "4", ini.c_str()));
  struct Case {
    const char* section;
    const char* key;
    int expected;
  } cases[] = {
      {"audioconfig", "mode", 4},  {"AUDIOCONFIG", "Mode", 4}, {"other", "mode", 9},
      {"audioconfig", "rate", -48000}, {"audioconfig", "word", -1}, {"audioconfig", "missing", -1},
      {"missing", "mode", -1},
  };
  // With -1 passed as the default, a result of -1 means no number was found: "abc" counts as
  // missing, while "-48000x" gives its leading -48000.
  for (const Case& c : cases)
    EXPECT_EQ(GetProfileInt(c.section, c.key, -1, ini.c_str()), c.expected) << c.section << "/" << c.key;
}

// Device names are whatever the system calls them; the file keeps them in
// UTF-16, so letters outside the ANSI code page come back as they went in.
TEST(Profile, TextsBeyondTheCodePageRoundTrip) {
  ScratchDir dir;
  const std::string ini = dir.File("zarvel.ini");
  // Two-, three- and four-byte UTF-8 letters; the last needs a surrogate pair in UTF-16.
  const std::string name = "Ger\xc3\xa4t \xe9\x9f\xb3 \xf0\x9f\x8e\xb5 (USB)";
  ASSERT_TRUE(WriteProfileString("audioconfig", "device", name.c_str(), ini.c_str()));
  EXPECT_EQ(GetProfileString("audioconfig", "device", "", ini.c_str()), name);
  // FF FE is the byte order mark of little-endian UTF-16.
  EXPECT_EQ(dir.Read("zarvel.ini").substr(0, 2), "\xff\xfe");
  // Long enough to show up a read that cuts the value at a smaller buffer.
  const std::string longValue(3000, 'v');
  ASSERT_TRUE(WriteProfileString("audioconfig", "long", longValue.c_str(), ini.c_str()));
  EXPECT_EQ(GetProfileString("audioconfig", "long", "", ini.c_str()), longValue);
}

TEST(Profile, HandWrittenFileIsReadWithItsQuotesRemoved) {
  ScratchDir dir;
  dir.Write("zarvel.ini", "; a comment\r\n[audioconfig]\r\n  mode = 2 \r\nname=\"quoted text\"\r\n");
  const std::string ini = dir.File("zarvel.ini");
  EXPECT_EQ(GetProfileInt("audioconfig", "mode", 0, ini.c_str()), 2);
  EXPECT_EQ(GetProfileString("audioconfig", "name", "", ini.c_str()), "quoted text");
  ASSERT_TRUE(WriteProfileString("audioconfig", "mode", "5", ini.c_str()));
  EXPECT_EQ(GetProfileInt("audioconfig", "mode", 0, ini.c_str()), 5);
  EXPECT_EQ(GetProfileString("audioconfig", "name", "", ini.c_str()), "quoted text") << "other lines are kept";
}

TEST(Profile, BareNameLivesInTheSettingsFolder) {
  EXPECT_EQ(ProfilePath("zarvel.ini"), GetSettingsFolder() + "\\zarvel.ini");
  EXPECT_EQ(ProfilePath("C:\\elsewhere\\zarvel.ini"), "C:\\elsewhere\\zarvel.ini");
}

TEST(Profile, SectionsReadAndWrittenManyKeysAtOnce) {
  ScratchDir dir;
  const std::string ini = dir.File("zarvel.ini");
  dir.Write("zarvel.ini", "[audioconfig]\r\nmode=1\r\nkeep=this\r\n");
  // Merges into the section: mode is replaced, rate is added and keep stays.
  ASSERT_TRUE(WriteProfileSection("audioconfig", {{"mode", "2", false}, {"rate", "48000", false}}, ini.c_str()));
  // The second field goes in as the default, which "none" still holds afterwards.
  std::vector<ProfileValue> values{{"mode", "", false}, {"rate", "", false}, {"keep", "", false}, {"none", "dflt", false}};
  ReadProfileSection("AudioConfig", values, ini.c_str());
  EXPECT_TRUE(values[0].found && values[0].value == "2");
  EXPECT_TRUE(values[1].found && values[1].value == "48000");
  EXPECT_TRUE(values[2].found && values[2].value == "this") << "other keys are kept";
  EXPECT_FALSE(values[3].found);
  EXPECT_EQ(values[3].value, "dflt");
  EXPECT_EQ(ProfileValueInt("-12x", 5), -12);
  EXPECT_EQ(ProfileValueInt("x12", 5), 5);
}
