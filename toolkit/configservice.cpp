/*
 * Joins the settings folder to the file name and passes the path to the reader or writer,
 * returning their result codes unchanged.
 */
#include "toolkit/configservice.h"

#include "platform/paths.h"
#include "toolkit/configreader.h"
#include "toolkit/configstore.h"
#include "toolkit/configwriter.h"

namespace toolkit {

std::string SettingsFilePath(const std::string& folder) { return folder + "/brisol.xmlconfig"; }

// Adds to what the store already holds, so keys absent from the file keep their values.
int LoadSettings(const std::string& folder, ConfigStore& store) {
  return ReadConfigFile(SettingsFilePath(folder).c_str(), store);
}

int SaveSettings(const std::string& folder, const ConfigStore& store) {
  return WriteConfigFile(SettingsFilePath(folder).c_str(), store);
}

int LoadSettings() { return LoadSettings(platform::GetSettingsFolder(), GetConfigStore()); }

int SaveSettings() { return SaveSettings(platform::GetSettingsFolder(), GetConfigStore()); }

}  // namespace toolkit
