#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "support/scratchdir.h"

namespace fs = std::filesystem;
using namespace platform;
using testsupport::ScratchDir;

namespace {

// Each test a name of its own: CTest runs them at the same time.
constexpr char kApplication[] = "ZarvelPathsTest";
constexpr char kOtherApplication[] = "ZarvelPathsTest2";

// The roaming application-data folder as the process environment names it.
std::string AppData() {
  const char* value = std::getenv("APPDATA");
  return value ? value : "";
}

// Folder names compare without regard to case or a closing separator, as
// the file system does.
bool SameFolder(std::string a, std::string b) {
  for (std::string* s : {&a, &b}) {
    while (!s->empty() && (s->back() == '\\' || s->back() == '/')) s->pop_back();
    for (char& c : *s) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return a == b;
}

}  // namespace

TEST(SettingsFolder, BrisolIniChoosesBetweenProgramAndUserFolder) {
  ASSERT_FALSE(AppData().empty());
  const std::string user = AppData() + "\\" + kApplication;
  struct Case {
    const char* ini;  // nullptr: no brisol.ini at all
    bool inProgramFolder;
  } cases[] = {
      {nullptr, false},
      {"[Brisol]\r\nMultiUser=true\r\n", false},
      {"[Brisol]\r\nMultiUser=TRUE\r\n", false},
      {"[brisol]\r\nmultiuser=false\r\n", true},
      {"[Brisol]\r\nMultiUser=no\r\n", true},
      {"[Other]\r\nMultiUser=false\r\n", false},
  };
  for (const Case& c : cases) {
    ScratchDir program;
    if (c.ini) program.Write("brisol.ini", c.ini);
    RemoveFolderTree(user);
    std::string folder;
    ASSERT_EQ(ResolveSettingsFolder(program.Path() + "\\", kApplication, folder), kSettingsFolderOk);
    if (c.inProgramFolder) {
      EXPECT_EQ(folder, program.Path()) << (c.ini ? c.ini : "no ini");
      EXPECT_FALSE(PathExists(user)) << "the user folder is made only when it is used";
    } else {
      EXPECT_TRUE(SameFolder(folder, user)) << folder;
      EXPECT_TRUE(fs::is_directory(user));
    }
  }
  RemoveFolderTree(user);
}

// A program folder the program cannot write to keeps nothing there, whatever
// its ini says.
TEST(SettingsFolder, UnwritableProgramFolderMeansTheUserFolder) {
  ScratchDir dir;
  std::string folder;
  ASSERT_EQ(ResolveSettingsFolder(dir.Path() + "\\not-there", kOtherApplication, folder), kSettingsFolderOk);
  EXPECT_TRUE(SameFolder(folder, AppData() + "\\" + kOtherApplication)) << folder;
  EXPECT_NE(folder.back(), '\\');
  RemoveFolderTree(folder);
}

TEST(SettingsFolder, ProgramFolderHoldsTheRunningProgram) {
  const std::string program = GetProgramFolder();
  EXPECT_TRUE(PathExists(program + "\\test_platform_windows.exe")) << program;
  EXPECT_NE(program.back(), '\\');
}

TEST(SettingsFolder, ProcessFolderIsZarvelBelowAppData) {
  EXPECT_TRUE(SameFolder(GetSettingsFolder(), AppData() + "\\Zarvel")) << GetSettingsFolder();
}

// A process started with an APPDATA of its own (a portable setup, a test
// program) keeps its settings there, not in the account's usual folder.
TEST(SettingsFolder, AnAppDataOfItsOwnIsWhereTheUserFolderGoes) {
  const std::string before = AppData();
  ScratchDir dir;
  ASSERT_TRUE(SetEnvironmentValue("APPDATA", dir.Path().c_str()));
  std::string folder;
  const int result = ResolveSettingsFolder(dir.Path() + "\\not-there", kOtherApplication, folder);
  SetEnvironmentValue("APPDATA", before.empty() ? nullptr : before.c_str());
  ASSERT_EQ(result, kSettingsFolderOk);
  EXPECT_TRUE(SameFolder(folder, dir.Path() + "\\" + kOtherApplication)) << folder;
  EXPECT_TRUE(fs::is_directory(folder));
}
