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

}  // namespace
}  // namespace fxtest
