#pragma once
// The folder that holds the program's settings. A program installed where it
// cannot write, or whose "brisol.ini" says "MultiUser" is "true" (the
// default), keeps them in the user's own configuration folder
// ($XDG_CONFIG_HOME, else $HOME/.config) under the application name; only a
// writable program folder whose ini says otherwise keeps them beside the
// program.
#include <string>

namespace platform {

enum SettingsFolderResult {
  kSettingsFolderOk = 0,
  kSettingsFolderNoHome = -1,      // neither XDG_CONFIG_HOME nor HOME gives a folder
  kSettingsFolderNotCreated = -2,  // the per-user folder could not be made
};

// The folder the running program lives in, without a trailing separator.
std::string GetProgramFolder();

// Whether this process may make files in the folder (false when there is
// none).
bool IsWritableFolder(const std::string& folder);

// Decides the folder for a program in programFolder, from the environment as
// it is now. Creates the per-user folder with any missing parents. The result
// has no trailing separator.
int ResolveSettingsFolder(const std::string& programFolder, const char* application, std::string& folder);

// The settings folder of this process, decided once on first use. Not finding
// or making it is fatal: the program stops with "no home dir found" or
// "path fuct" on standard error.
const std::string& GetSettingsFolder();

}  // namespace platform
