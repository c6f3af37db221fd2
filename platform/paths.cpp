/*
 * Finds the program's own folder and decides from it, an ini file and the environment where
 * settings live. GetSettingsFolder runs the decision once and keeps the answer for the process;
 * ResolveSettingsFolder decides afresh on each call and reports failure by its result.
 */
#include "platform/paths.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/files.h"
#include "platform/profile.h"

namespace platform {
namespace {

std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// $XDG_CONFIG_HOME when it is an absolute path (the base-directory rules
// ignore any other), else $HOME/.config; empty when neither is usable.
std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return WithoutTrailingSeparator(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithoutTrailingSeparator(home) + "/.config";
  return "";
}

}  // namespace

std::string GetProgramFolder() {
  char buffer[4096];
  // readlink writes no terminating zero; the length n marks the end.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A program at "/tool" has its slash at 0, and its folder is the root, not an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

int ResolveSettingsFolder(const std::string& programFolder, const char* application, std::string& folder) {
  const std::string program = WithoutTrailingSeparator(programFolder);
  if (access(program.c_str(), W_OK) == 0) {
    // The '/' in this path matters: ProfilePath would look up a bare name through
    // GetSettingsFolder, which may be waiting for this very answer.
    const std::string multiUser = GetProfileString("Brisol", "MultiUser", "true", (program + "/brisol.ini").c_str());
    // A missing file or key reads as "true"; other text, even an empty value, chooses the program
    // folder.
    if (strcasecmp(multiUser.c_str(), "true") != 0) {
      folder = program;
      return kSettingsFolderOk;
    }
  }
  const std::string base = UserConfigFolder();
  if (base.empty()) return kSettingsFolderNoHome;
  const std::string user = WithoutTrailingSeparator(base + "/" + application);
  if (!CreateFolderWithParents(user, 0700)) return kSettingsFolderNotCreated;
  folder = user;
  return kSettingsFolderOk;
}

bool IsWritableFolder(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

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
