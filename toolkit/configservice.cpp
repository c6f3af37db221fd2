/*
 * Joins the settings file's path to the reader and the writer: the forms that take a folder and a
 * store do the work, and the forms without arguments only pass them this process's own.
 */
#include "toolkit/configservice.h"

#include <cstdio>

#include "platform/debug.h"
#include "platform/paths.h"
#include "toolkit/configreader.h"
#include "toolkit/configstore.h"
#include "toolkit/configwriter.h"

namespace toolkit {

std::string SettingsFilePath(const std::string& folder) { return folder + "/brisol.xmlconfig"; }

const char kSettingsSetAsideText[] =
    "The settings file brisol.xmlconfig is too large to be read. It has been set aside as brisol.xmlconfig.bad, and "
    "Zarvel starts with its default settings.";
const char kSettingsSetAsideCaption[] = "Settings set aside";

int LoadSettings(const std::string& folder, ConfigStore& store) {
  const std::string path = SettingsFilePath(folder);
  const int result = ReadConfigFile(path.c_str(), store);
  if (result == kConfigReadTooLarge) {
    // The file is renamed only after ReadConfigFile has returned. The result stays
    // kConfigReadTooLarge whether or not the rename succeeds; only the debug trace tells the two
    // cases apart.
    const bool moved = std::rename(path.c_str(), (path + ".bad").c_str()) == 0;
    platform::DebugOutput(moved ? "settings file too large: set aside as brisol.xmlconfig.bad\n"
                                : "settings file too large, and it could not be set aside\n");
  }
  return result;
}

int SaveSettings(const std::string& folder, const ConfigStore& store) {
  return WriteConfigFile(SettingsFilePath(folder).c_str(), store);
}

int LoadSettings() { return LoadSettings(platform::GetSettingsFolder(), GetConfigStore()); }

int SaveSettings() { return SaveSettings(platform::GetSettingsFolder(), GetConfigStore()); }

}  // namespace toolkit
