/*
 * Supplies the path handling, write checks and base folders that the settings decision builds on.
 * No function here keeps state: the environment, access rights and program link are read again on
 * each call.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/paths.h"
#include "platform/paths_system.h"

namespace platform {

std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool FolderWritable(const std::string& folder) { return access(folder.c_str(), W_OK) == 0; }

// Making an entry in a folder takes search permission as well as write permission, hence X_OK.
bool IsWritableFolder(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

// $XDG_CONFIG_HOME when it is an absolute path (the base-directory rules
// ignore any other), else $HOME/.config; empty when neither is usable.
std::string UserSettingsBase() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty variable fails the '/' test too, so it counts as unset.
  if (xdg != nullptr && xdg[0] == '/') return WithoutTrailingSeparator(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithoutTrailingSeparator(home) + "/.config";
  return "";
}

std::string GetProgramFolder() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
