// The effects hookup: how it finds and checks the module, and the order and
// arguments of its calls, against probe modules that write them down.
#include <unistd.h>

#include <cfenv>
#include <filesystem>

#include "fxfixture.h"
#include "platform/paths.h"
#include "toolkit/clientsettings.h"

namespace fs = std::filesystem;
using guiclient::FxProcessor;

namespace fxtest {
namespace {

// Runs in `folder` as the current folder, and goes back.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : m_back(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(m_back); }

 private:
  fs::path m_back;
};

std::string Probe(const char* variant) { return kProbeDir + "/" + variant + "/plimb.so"; }

// Where the module lies (the install folder, the current folder, both or
// neither) and what of it loads. Nothing lies beside this test program
// (that case has a program of its own).
TEST_F(FxTest, LoadLooksInTheFolderAndChecksTheTable) {
  struct Case {
    const char* name;
    std::string inFolder;   // module in the install folder, or none
    std::string inCurrent;  // module in the current folder, or none
    bool configured;
    int result;
  };
  const Case cases[] = {
      {"no folder set", Probe("good"), Probe("good"), false, FxProcessor::kNotConfigured},
      {"in the folder", Probe("good"), "", true, FxProcessor::kLoaded},
      // Started from a folder someone left a module in: it is not run.
      {"only in the current folder", "", Probe("good"), true, FxProcessor::kNoModule},
      {"nowhere", "", "", true, FxProcessor::kNoModule},
      {"wrong version", Probe("badversion"), "", true, FxProcessor::kBadVersion},
      // The folder's module loaded; a bad table there is final.
      {"wrong version, a good one current", Probe("badversion"), Probe("good"), true, FxProcessor::kBadVersion},
      {"no table", Probe("noentry"), "", true, FxProcessor::kNoEntry},
      {"no process entry", Probe("noprocess"), "", true, FxProcessor::kIncomplete},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = m_scratch.File("folder" + std::to_string(i));
    const std::string current = m_scratch.File("current" + std::to_string(i++));
    fs::create_directories(folder);
    fs::create_directories(current);
    if (!c.inFolder.empty()) InstallModule(c.inFolder, folder);
    if (!c.inCurrent.empty()) InstallModule(c.inCurrent, current);
    FxProcessor fx;
    {
      InFolder there(current);
      EXPECT_EQ(fx.Load(c.configured ? folder : ""), c.result);
    }
    EXPECT_EQ(fx.IsLoaded(), c.result == FxProcessor::kLoaded);
    if (c.result != FxProcessor::kLoaded) {
      // Unavailable: no channel gets an instance, and the module is not kept.
      EXPECT_FALSE(fx.CreateForChannel(&m_client, 0, 48000));
      EXPECT_EQ(fx.InstanceOf(&m_client, 0), nullptr);
      EXPECT_FALSE(ModuleIsLoaded(folder + "/plimb.so"));
    }
  }
}

// A relative folder, as the default is (so that it names no folder of the
// build machine), is taken from the program's folder, never from the current
// one; the instance gets it made absolute.
TEST_F(FxTest, ARelativeFolderIsTakenFromTheProgramsFolder) {
  const toolkit::ClientSetting* setting = toolkit::FindClientSetting("Plimbatox install dir");
  ASSERT_NE(setting, nullptr);
  EXPECT_TRUE(fs::path(setting->defaultValue).is_relative()) << setting->defaultValue;

  const std::string relative = "fxrelative" + std::to_string(getpid());
  const std::string current = m_scratch.File("current");
  InstallModule(Probe("good"), current + "/" + relative);
  {
    InFolder there(current);
    FxProcessor fx;
    EXPECT_EQ(fx.Load(relative), FxProcessor::kNoModule) << "the current folder's module ran";
    EXPECT_EQ(fx.Load("./" + relative + "/"), FxProcessor::kNoModule);
  }
  const std::string below = platform::GetProgramFolder() + "/" + relative;
  InstallModule(Probe("good"), below);
  {
    InFolder there(current);
    FxProcessor fx;
    EXPECT_EQ(fx.Load("./" + relative + "/"), FxProcessor::kLoaded);
    EXPECT_TRUE(ModuleIsLoaded(below + "/plimb.so"));
    EXPECT_EQ(fx.PresetPath(3), below + "/zarvel.p03");
    ASSERT_TRUE(fx.CreateForChannel(&m_client, 0, 0));
    EXPECT_NE(ProbeLog(below + "/plimb.so").find("setRootFolder " + below + "\n"), std::string::npos);
    fx.DestroyForChannel(&m_client, 0);
  }
  fs::remove_all(below);
}

TEST_F(FxTest, CreateProcessAndDestroyCallTheModuleInItsOrder) {
  Install(Probe("good"));
  const std::string probe = m_folder + "/plimb.so";
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 2, 0));
  EXPECT_EQ(ProbeLog(probe), "create\n"
                             "setRootFolder " + m_folder + "\n"
                             "prepare\n"
                             "setActive 1 1 -1\n"
                             "setFormat 44100 1 33\n"
                             "setName '' 'zarvel channel #03'\n"
                             "loadPreset " + m_folder + "/zarvel.p02\n");
  // The engine holds the instance as channel 2's callback, and only there.
  engine::ChannelProcessCallback callback = nullptr;
  void* user = nullptr;
  m_client.GetLocalChannelProcessor(2, &callback, &user);
  EXPECT_EQ(callback, &FxProcessor::ProcessCallback);
  EXPECT_EQ(user, m_fx.InstanceOf(&m_client, 2));
  EXPECT_EQ(m_fx.InstanceOf(&m_client, 1), nullptr);
  // Switched on again, the channel keeps the instance it has.
  ProbeClear(probe);
  const FxProcessor::Instance* first = m_fx.InstanceOf(&m_client, 2);
  EXPECT_TRUE(m_fx.CreateForChannel(&m_client, 2, 0));
  EXPECT_EQ(m_fx.InstanceOf(&m_client, 2), first);
  EXPECT_EQ(ProbeLog(probe), "");

  ProbeClear(probe);
  m_fx.ApplySampleRate(&m_client, 2, 48000);
  m_fx.ApplySampleRate(&m_client, 2, 0);
  EXPECT_EQ(ProbeLog(probe), "setFormat 48000 1 33\nsetFormat 44100 1 33\n");

  // Whatever rounding the thread had, the module sees truncation, and the
  // thread has its own back afterwards.
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD}) {
    ProbeClear(probe);
    std::vector<float> block(64, 0.25f);
    ASSERT_EQ(std::fesetround(mode), 0);
    Process(2, block);
    EXPECT_EQ(std::fegetround(), mode);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(ProbeLog(probe), "beforeProcess 256 towardzero\nprocess 64 towardzero\n");
    EXPECT_EQ(block[0], 1.25f);  // processed in place
  }

  ProbeClear(probe);
  m_fx.DestroyForChannel(&m_client, 2);
  EXPECT_EQ(ProbeLog(probe), "savePreset " + m_folder + "/zarvel.p02\n"
                             "beforeClose\n"
                             "setActive -1 -1 1\n"
                             "release\n"
                             "destroy\n");
  m_client.GetLocalChannelProcessor(2, &callback, &user);
  EXPECT_EQ(callback, nullptr);
  EXPECT_EQ(user, nullptr);
  // Once more does nothing.
  ProbeClear(probe);
  m_fx.DestroyForChannel(&m_client, 2);
  EXPECT_EQ(ProbeLog(probe), "");
}

// A channel the engine does not have gets no instance; the one made for it
// is taken down again, so nothing keeps the module from unloading.
TEST_F(FxTest, AChannelTheEngineLacksGetsNoInstance) {
  Install(Probe("good"));
  const std::string probe = m_folder + "/plimb.so";
  EXPECT_FALSE(m_fx.CreateForChannel(&m_client, 7, 48000));
  const std::string log = ProbeLog(probe);
  EXPECT_NE(log.find("loadPreset " + m_folder + "/zarvel.p07\nsavePreset"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 8), "destroy\n");
  m_fx.Unload();
  EXPECT_FALSE(ModuleIsLoaded(probe));
}

// The module's code stays while an instance is installed in the engine; it
// goes once the last one is destroyed.
TEST_F(FxTest, UnloadWaitsForTheLastInstance) {
  Install(Probe("good"));
  const std::string probe = m_folder + "/plimb.so";
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 1, 48000));
  m_fx.Unload();
  EXPECT_TRUE(ModuleIsLoaded(probe));
  std::vector<float> block(8, 0.0f);
  Process(1, block);
  EXPECT_EQ(block[7], 1.0f);
  m_fx.DestroyForChannel(&m_client, 0);
  m_fx.DestroyForChannel(&m_client, 1);
  m_fx.Unload();
  EXPECT_FALSE(ModuleIsLoaded(probe));
  EXPECT_FALSE(m_fx.IsLoaded());
}

// "edit fx...": nothing without an instance; the module's open editor when
// it has one, else a new one that the caller starts the timer on.
TEST_F(FxTest, EditFxShowsTheOpenEditorOrMakesOne) {
  Install(Probe("good"));
  const std::string probe = m_folder + "/plimb.so";
  int parent = 0;
  bool created = true;
  EXPECT_EQ(m_fx.EditFx(&m_client, 0, &parent, &created), nullptr);
  EXPECT_FALSE(created);
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
  ProbeClear(probe);
  EXPECT_EQ(m_fx.EditFx(&m_client, 0, &parent, &created), &parent);
  EXPECT_TRUE(created);
  m_fx.Tick(&m_client, 0);
  m_fx.Tick(&m_client, 1);  // no instance: nothing
  EXPECT_EQ(ProbeLog(probe), "editorWindow\ncreateEditor\neditorTick\n");
}

}  // namespace
}  // namespace fxtest
