#pragma once
// What the effects hookup tests share: an engine with local channels, the
// hookup, and a module copied into a scratch install folder (so each test
// has its own preset files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/fxprocessor.h"
#include "codec/audiocheck.h"
#include "engine/intervalclient.h"

namespace fxtest {

inline const std::string kProbeDir = FXPROBE_DIR;
inline const std::string kPlimb = PLIMB_MODULE;

// Copies the module file to folder/plimb.so (making the folder).
void InstallModule(const std::string& module, const std::string& folder);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
// What the probe module loaded from path has written down so far; "" when
// it is not loaded.
std::string ProbeLog(const std::string& path);
void ProbeClear(const std::string& path);
// Whether the module at path is loaded in this process.
bool ModuleIsLoaded(const std::string& path);

class FxTest : public ::testing::Test {
 protected:
  FxTest();
  ~FxTest() override;
  // Installs the module in the scratch folder "install" and loads it.
  void Install(const std::string& module);
  // Channel n's block through the hookup's process callback, in place.
  void Process(int n, std::vector<float>& samples);

  audiocheck::ScratchDir m_scratch;
  std::string m_folder;  // the install folder
  engine::IntervalClient m_client;
  guiclient::FxProcessor m_fx;
};

}  // namespace fxtest
