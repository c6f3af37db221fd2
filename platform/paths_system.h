#pragma once
// What deciding the settings folder asks of the system, one implementation
// per system; the decision itself is the same everywhere (paths.cpp).
#include <string>

namespace platform {

// The path without separators at its end; a root keeps its own.
std::string WithoutTrailingSeparator(std::string path);
// folder, the system's separator, name.
std::string JoinPath(const std::string& folder, const std::string& name);
// Whether this process may create files in folder.
bool FolderWritable(const std::string& folder);
// The user's own folder for the settings of applications; empty when the
// system gives none.
std::string UserSettingsBase();

}  // namespace platform
