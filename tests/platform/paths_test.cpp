/*
 * Checks how the settings folder is chosen: beside the program when brisol.ini asks for that,
 * otherwise a per-user folder below XDG_CONFIG_HOME or HOME. The tests steer the choice through
 * environment variables and files in a ScratchDir. ResolveSettingsFolder reports failures as
 * result codes, while GetSettingsFolder ends the process, so it is run in child processes.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "toolkit/scratchdir.h"

using namespace platform;

TEST(SettingsFolder, BrisolIniChoosesBetweenProgramAndUserFolder) {
  struct Case {
    const char* ini;  // nullptr: no brisol.ini
    bool programFolder;
  };
  // Only a false value (false, 0 or a quoted false) in the [Brisol] section selects the program
  // folder. Section and key match in any letter case, and the same key in another section is
  // ignored.
  const Case cases[] = {
      {nullptr, false},
      {"[Brisol]\nMultiUser=false\n", true},
      {"[Brisol]\r\nMultiUser=0\r\n", true},
      {"; comment\n[brisol]\n  multiuser = TRUE \n", false},
      {"[Other]\nMultiUser=false\n[Brisol]\nSomething=1\n", false},
      {"[Brisol]\nMultiUser=\"false\"\n", true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string program = dir.File("program");
    std::filesystem::create_directory(program);
    if (c.ini) ScratchDir::Write(program + "/brisol.ini", c.ini);
    std::string folder;
    // The program folder is passed with a trailing slash but expected back without one.
    ASSERT_EQ(ResolveSettingsFolder(program + "/", "Zarvel", folder), kSettingsFolderOk) << c.ini;
    EXPECT_EQ(folder, c.programFolder ? program : dir.File("config/Zarvel")) << (c.ini ? c.ini : "no ini");
  }
}

TEST(SettingsFolder, UserFolderComesFromXdgThenHomeAndIsCreated) {
  ScratchDir dir;
  const std::string program = dir.File("program");  // absent: no ini, so per-user
  struct Case {
    const char* xdg;  // relative to the scratch folder; nullptr unset, "rel" a relative path
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"deep/er/", "home", "deep/er/Zarvel"},
      {nullptr, "home", "home/.config/Zarvel"},
      {"", "home2", "home2/.config/Zarvel"},
  };
  for (const Case& c : cases) {
    if (c.xdg) {
      // An empty value is set as it is, because it must behave like an unset variable and fall
      // through to HOME.
      setenv("XDG_CONFIG_HOME", *c.xdg ? dir.File(c.xdg).c_str() : "", 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    setenv("HOME", dir.File(c.home).c_str(), 1);
    std::string folder;
    ASSERT_EQ(ResolveSettingsFolder(program, "Zarvel", folder), kSettingsFolderOk);
    EXPECT_EQ(folder, dir.File(c.expected));
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The settings folder is private to the user, whichever variable it came from.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
  setenv("HOME", dir.File("home3").c_str(), 1);
  std::string folder;
  ASSERT_EQ(ResolveSettingsFolder(program, "Zarvel", folder), kSettingsFolderOk);
  EXPECT_EQ(folder, dir.File("home3/.config/Zarvel"));
}

TEST(SettingsFolder, NoHomeOrNoWayToCreateIsReported) {
  ScratchDir dir;
  std::string folder = "unchanged";
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(ResolveSettingsFolder(dir.File("program"), "Zarvel", folder), kSettingsFolderNoHome);
  ScratchDir::Write(dir.File("file"), "x");
  // "file" is a regular file, so no folder can be made below it, whatever the permissions.
  setenv("XDG_CONFIG_HOME", dir.File("file/sub").c_str(), 1);
  EXPECT_EQ(ResolveSettingsFolder(dir.File("program"), "Zarvel", folder), kSettingsFolderNotCreated);
  // The output string is written only on success; both failures above leave it alone.
  EXPECT_EQ(folder, "unchanged");
}

TEST(SettingsFolderDeathTest, ProcessFolderFailuresAreFatalWithTheirMessages) {
  // In the threadsafe style each child starts the test program afresh, so what one child sets in
  // its environment reaches neither the parent nor the other child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No scratch folder here: a dying child would leave its own copy behind.
  EXPECT_EXIT(
      {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        GetSettingsFolder();
      },
      testing::ExitedWithCode(1), "no home dir found");
  EXPECT_EXIT(
      {
        setenv("XDG_CONFIG_HOME", "/dev/null/sub", 1);  // under a file: cannot be created
        GetSettingsFolder();
      },
      testing::ExitedWithCode(1), "path fuct");
}
