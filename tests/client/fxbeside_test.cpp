// The module beside the program: found when the install folder has none,
// whatever lies in the current folder. The build puts a probe module next to
// this test program.
#include <filesystem>

#include "fxfixture.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using guiclient::FxProcessor;

namespace fxtest {
namespace {

TEST_F(FxTest, WithoutOneInTheFolderTheModuleBesideTheProgramLoads) {
  const std::string beside = platform::GetProgramFolder() + "/plimb.so";
  ASSERT_TRUE(fs::exists(beside));
  fs::create_directories(m_folder);
  // A broken module in the current folder is passed over.
  const std::string current = m_scratch.File("current");
  InstallModule(kProbeDir + "/badversion/plimb.so", current);
  const fs::path back = fs::current_path();
  fs::current_path(current);
  const int result = m_fx.Load(m_folder);
  fs::current_path(back);
  EXPECT_EQ(result, FxProcessor::kLoaded);
  EXPECT_TRUE(ModuleIsLoaded(beside));
  EXPECT_FALSE(ModuleIsLoaded(current + "/plimb.so"));
  // Presets still live in the install folder.
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
  EXPECT_NE(ProbeLog(beside).find("loadPreset " + m_folder + "/zarvel.p00\n"), std::string::npos) << ProbeLog(beside);
}

// An install folder this user cannot write in (here one that is not there;
// an installed module's folder belongs to the system): the channels' presets
// live in the settings folder, where they can be saved and read back.
TEST_F(FxTest, PresetsOfAFolderTheUserCannotWriteLiveInTheSettingsFolder) {
  testsupport::ScratchDir home(true);
  const std::string beside = platform::GetProgramFolder() + "/plimb.so";
  ASSERT_FALSE(fs::exists(m_folder));
  ASSERT_EQ(m_fx.Load(m_folder), FxProcessor::kLoaded);
  const std::string settings = platform::GetSettingsFolder();
  ASSERT_EQ(settings.rfind(home.Path(), 0), 0u) << settings;
  EXPECT_EQ(m_fx.PresetPath(4), settings + "/zarvel.p04");
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 1, 48000));
  EXPECT_NE(ProbeLog(beside).find("setRootFolder " + m_folder + "\n"), std::string::npos) << ProbeLog(beside);
  EXPECT_NE(ProbeLog(beside).find("loadPreset " + settings + "/zarvel.p01\n"), std::string::npos) << ProbeLog(beside);
  m_fx.DestroyForChannel(&m_client, 1);
  EXPECT_NE(ProbeLog(beside).find("savePreset " + settings + "/zarvel.p01\n"), std::string::npos) << ProbeLog(beside);
}

}  // namespace
}  // namespace fxtest
