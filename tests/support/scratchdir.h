#pragma once
// A fresh folder under the temporary directory for one test, removed with
// everything in it when the test is done. Optionally it is the configuration
// home too (XDG_CONFIG_HOME points into it), so that nothing the test does
// reaches the real one; set that only before any thread of the test starts.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"

namespace testsupport {

class ScratchDir {
 public:
  explicit ScratchDir(bool configHome = false) {
    int error = 0;
    m_path = platform::CreatePrivateTempFolder("zarvel-test-", &error);
    if (configHome) platform::SetEnvironmentValue("XDG_CONFIG_HOME", (m_path + "/config").c_str());
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  // A file of the folder, whole; empty when it cannot be read.
  std::string Read(const std::string& name) const { return ReadPath(File(name)); }
  void Write(const std::string& name, const std::string& bytes) const { WritePath(File(name), bytes); }

  static std::string ReadPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WritePath(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string m_path;
};

}  // namespace testsupport
