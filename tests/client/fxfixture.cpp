/*
 * Gives the effects tests their scratch install folder, an engine with three local channels and a
 * way to look into a loaded module. A test installs a module, creates a channel's instance through
 * the hookup, runs samples through it and reads the probe's log by the path the module was loaded
 * from.
 */
#include "fxfixture.h"

#include <dlfcn.h>

#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace fxtest {

void InstallModule(const std::string& module, const std::string& folder) {
  fs::create_directories(folder);
  fs::copy_file(module, folder + "/plimb.so", fs::copy_options::overwrite_existing);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// RTLD_NOLOAD finds a module only if it is already in the process, so asking never loads one. A
// handle found holds a further reference, which the caller must close once done with the symbol.
void* Symbol(const std::string& path, const char* name, void** handle) {
  *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return *handle ? dlsym(*handle, name) : nullptr;
}

}  // namespace

std::string ProbeLog(const std::string& path) {
  void* handle = nullptr;
  auto* log = reinterpret_cast<const char* (*)()>(Symbol(path, "ProbeLog", &handle));
  // The text is copied while the reference is still held, as the log's characters come from the
  // module.
  const std::string text = log ? log() : "";
  if (handle) dlclose(handle);
  return text;
}

void ProbeClear(const std::string& path) {
  void* handle = nullptr;
  if (auto* clear = reinterpret_cast<void (*)()>(Symbol(path, "ProbeClear", &handle))) clear();
  if (handle) dlclose(handle);
}

bool ModuleIsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Only the path is set here; InstallModule makes the folder, so a test can also run without one.
FxTest::FxTest() : m_folder(m_scratch.File("install")) {
  // The host is a Qt application: Qt is in the process before the module
  // comes and stays after it goes, as in the desktop client.
  EXPECT_NE(qVersion(), nullptr);
  for (int n = 0; n < 3; ++n) m_client.SetLocalChannelInfo(n, "ch", true, n, false, 0, false, false);
}

// Runs before the members go, while the hookup and the engine both still exist.
FxTest::~FxTest() {
  for (int n = 0; n < 3; ++n) m_fx.DestroyForChannel(&m_client, n);
}

void FxTest::Install(const std::string& module) {
  InstallModule(module, m_folder);
  ASSERT_EQ(m_fx.Load(m_folder), guiclient::FxProcessor::kLoaded);
}

// The channel's instance must have been created first.
void FxTest::Process(int n, std::vector<float>& samples) {
  const guiclient::FxProcessor::Instance* instance = m_fx.InstanceOf(&m_client, n);
  ASSERT_NE(instance, nullptr);
  guiclient::FxProcessor::ProcessCallback(samples.data(), static_cast<int>(samples.size()),
                                          const_cast<guiclient::FxProcessor::Instance*>(instance));
}

}  // namespace fxtest
