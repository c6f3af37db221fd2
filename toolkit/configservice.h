#pragma once
// The configuration service: fills the process's store from "brisol.xmlconfig"
// in the settings folder when the toolkit starts, and writes the store back
// there when it shuts down. Nothing is written in between.
#include <string>

namespace toolkit {

class ConfigStore;

std::string SettingsFilePath(const std::string& folder);

// Returns what ReadConfigFile / WriteConfigFile return. A file too large to
// read is set aside as "brisol.xmlconfig.bad" (replacing an older one), so
// that the next save starts afresh and the user can still look at it; the
// store then stays empty and every setting has its default.
int LoadSettings(const std::string& folder, ConfigStore& store);
// What the user is told when that happened.
extern const char kSettingsSetAsideText[];
extern const char kSettingsSetAsideCaption[];
int SaveSettings(const std::string& folder, const ConfigStore& store);

// The same for this process's store and settings folder.
int LoadSettings();
int SaveSettings();

}  // namespace toolkit
