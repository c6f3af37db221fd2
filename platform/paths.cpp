#include "platform/paths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/files.h"
#include "platform/paths_system.h"
#include "platform/profile.h"

namespace platform {
namespace {

bool IsTrue(const std::string& text) {
  static const char kTrue[] = "true";
  if (text.size() != sizeof kTrue - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kTrue[i]) return false;
  }
  return true;
}

}  // namespace

int ResolveSettingsFolder(const std::string& programFolder, const char* application, std::string& folder) {
  const std::string program = WithoutTrailingSeparator(programFolder);
  if (FolderWritable(program)) {
    const std::string multiUser =
        GetProfileString("Brisol", "MultiUser", "true", JoinPath(program, "brisol.ini").c_str());
    if (!IsTrue(multiUser)) {
      folder = program;
      return kSettingsFolderOk;
    }
  }
  const std::string base = UserSettingsBase();
  if (base.empty()) return kSettingsFolderNoHome;
  const std::string user = WithoutTrailingSeparator(JoinPath(base, application));
  if (!CreateFolderWithParents(user, 0700)) return kSettingsFolderNotCreated;
  folder = user;
  return kSettingsFolderOk;
}


const std::string& GetSettingsFolder() {
  static std::string folder;
  static std::once_flag once;
  std::call_once(once, [] {
    const int result = ResolveSettingsFolder(GetProgramFolder(), "Zarvel", folder);
    if (result == kSettingsFolderNoHome) {
      std::fputs("no home dir found\n", stderr);
      std::exit(1);
    }
    if (result != kSettingsFolderOk) {
      std::fputs("path fuct\n", stderr);
      std::exit(1);
    }
  });
  return folder;
}

}  // namespace platform
