/*
 * Takes the client's settings table through its round trip: a row's pattern is filled into a
 * concrete name, and the setting object made from it reads or writes a ConfigStore. Tests that
 * save to disk put that store into a ScratchDir and load it into a second, empty store, so a value
 * found there can only have come from the file. The two helpers supply a name and a changed value
 * for the row at hand, which lets the loops cover rows added later.
 */
#include "toolkit/clientsettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/secret.h"
#include "toolkit/configservice.h"
#include "toolkit/configstore.h"
#include "toolkit/scratchdir.h"

using namespace toolkit;

namespace {

// The concrete name a window would give each row.
std::string ExampleName(const ClientSetting& s) {
  // A strip row such as "%s/volume" takes a prefix that already holds the channel number, here
  // "local/channel 03", while the channel rows take the user and the number separately.
  switch (s.scope) {
    case SettingScope::kStrip:
      return SettingName(s, LocalStripPrefix(3));
    case SettingScope::kLocalChannel:
      return SettingName(s, "", 3);
    case SettingScope::kRemoteChannel:
      return SettingName(s, "bob", 2);
    default:
      return SettingName(s);
  }
}

// A value that differs from the row's default and is valid for its kind.
std::string OtherValue(const ClientSetting& s) {
  switch (s.kind) {
    case SettingKind::kBool:
      return ParseLeadingInt(s.defaultValue) ? "0" : "1";
    case SettingKind::kInt:
      return std::to_string(ParseLeadingInt(s.defaultValue) + 7);
    case SettingKind::kString:
      break;
  }
  // Markup characters, a newline and a percent sign put the file's escaping to the test, and
  // adding to the default keeps the result different from it even when the default is empty.
  return std::string(s.defaultValue) + " <changed>\n100%";
}

}  // namespace

TEST(ClientSettings, NamesFillTheirPatterns) {
  const ClientSetting* volume = FindClientSetting("%s/volume");
  const ClientSetting* name = FindClientSetting("user settings/local/channel %02d/name");
  const ClientSetting* subscribe = FindClientSetting("remote user settings/%s/channel %02d/subscribe");
  ASSERT_TRUE(volume && name && subscribe);
  EXPECT_EQ(SettingName(*volume, "Master"), "Master/volume");
  EXPECT_EQ(SettingName(*volume, LocalStripPrefix(7)), "local/channel 07/volume");
  // The user name itself holds %s and %d, so filling the pattern must copy it as text; a second
  // formatting pass would look for arguments that are not there.
  EXPECT_EQ(SettingName(*volume, RemoteStripPrefix("al%s%d", 12)), "remote user settings/al%s%d/channel 12/volume");
  EXPECT_EQ(SettingName(*name, "", 3), "user settings/local/channel 03/name");
  EXPECT_EQ(SettingName(*subscribe, "bob/home", 0), "remote user settings/bob/home/channel 00/subscribe");
}

TEST(ClientSettings, DefaultsAreValidForTheirKind) {
  int count = 0;
  const ClientSetting* table = GetClientSettings(count);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    const ClientSetting& s = table[i];
    auto setting = MakeSetting(s, ExampleName(s));
    EXPECT_EQ(setting->GetText(), s.defaultValue) << s.name;
    if (s.kind == SettingKind::kBool) {
      EXPECT_TRUE(std::string(s.defaultValue) == "0" || std::string(s.defaultValue) == "1") << s.name;
    }
    if (s.kind == SettingKind::kInt) {
      // Turning the number back into text demands the plain spelling of a default: "007" would
      // read as 7 and fail here.
      EXPECT_EQ(std::to_string(setting->GetInt()), s.defaultValue) << s.name;
    }
  }
}

TEST(ClientSettings, FirstStartUsesDefaultsAndWritesOnlyWhatWasSet) {
  ScratchDir dir;
  ConfigStore store;
  EXPECT_EQ(LoadSettings(dir.Path(), store), -1);
  int count = 0;
  const ClientSetting* table = GetClientSettings(count);
  for (int i = 0; i < count; ++i) {
    // These settings are bound to the store but only read; the single entry expected after the
    // reload shows that reading a default does not write it.
    EXPECT_EQ(MakeSetting(table[i], ExampleName(table[i]), &store)->GetText(), table[i].defaultValue);
  }
  IntAttribute("Main window W", 800, &store).Set(1024);
  ASSERT_EQ(SaveSettings(dir.Path(), store), 0);
  ConfigStore reloaded;
  ASSERT_EQ(LoadSettings(dir.Path(), reloaded), 0);
  ASSERT_EQ(reloaded.Entries().size(), 1u);
  EXPECT_EQ(reloaded.Entries()[0], (ConfigStore::Entry{"public data/Main window W", "1024"}));
}

TEST(ClientSettings, EverySettingSurvivesTheFile) {
  ScratchDir dir;
  int count = 0;
  const ClientSetting* table = GetClientSettings(count);
  ConfigStore store;
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(MakeSetting(table[i], ExampleName(table[i]), &store)->SetText(OtherValue(table[i]).c_str()))
        << table[i].name;
  }
  ASSERT_EQ(SaveSettings(dir.Path(), store), 0);
  ConfigStore reloaded;
  ASSERT_EQ(LoadSettings(dir.Path(), reloaded), 0);
  for (int i = 0; i < count; ++i) {
    auto setting = MakeSetting(table[i], ExampleName(table[i]), &reloaded);
    EXPECT_EQ(setting->GetText(), OtherValue(table[i])) << table[i].name;
    // Guards the check above: if the changed value equalled the default, a setting lost from the
    // file would still read as expected.
    EXPECT_NE(setting->GetText(), table[i].defaultValue) << table[i].name;
  }
}

TEST(ClientSettings, RememberedPasswordIsStoredSealedAndReadBack) {
  ScratchDir dir;
  ConfigStore store;
  StringAttribute password("Last password", "", &store);
  std::string sealed;
  ASSERT_TRUE(platform::ProtectText(dir.Path(), "s3cret & <pw>", sealed));
  password.Set(sealed.c_str());
  ASSERT_EQ(SaveSettings(dir.Path(), store), 0);
  const std::string file = ScratchDir::Read(SettingsFilePath(dir.Path()));
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  // The sealed form, whichever the system's is, stands in the file as it is.
  EXPECT_TRUE(platform::IsProtectedText(sealed));
  EXPECT_NE(file.find("name=\"Last password\" value=\"" + sealed + "\""), std::string::npos);

  ConfigStore reloaded;
  ASSERT_EQ(LoadSettings(dir.Path(), reloaded), 0);
  std::string plain;
  EXPECT_EQ(platform::UnprotectText(dir.Path(), StringAttribute("Last password", "", &reloaded).Get(), plain),
            platform::kUnprotectOk);
  EXPECT_EQ(plain, "s3cret & <pw>");
}
