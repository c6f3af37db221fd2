#pragma once
// The configuration service: fills the process's store from "brisol.xmlconfig"
// in the settings folder when the toolkit starts, and writes the store back
// there when it shuts down. Nothing is written in between.
#include <string>

namespace toolkit {

class ConfigStore;

std::string SettingsFilePath(const std::string& folder);

// Returns what ReadConfigFile / WriteConfigFile return.
int LoadSettings(const std::string& folder, ConfigStore& store);
int SaveSettings(const std::string& folder, const ConfigStore& store);

// The same for this process's store and settings folder.
int LoadSettings();
int SaveSettings();

}  // namespace toolkit
