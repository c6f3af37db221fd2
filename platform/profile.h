#pragma once
// Private-profile (ini) files as the client uses them: integers read with the
// caller's default for anything missing, values written one key at a time.
// A bare file name (no '/') means that name inside the per-user settings
// folder; a name with a directory is used as it stands.
#include <string>

namespace platform {

// The path a profile name stands for.
std::string ProfilePath(const char* fileName);

// The integer value of key in section: the leading decimal number of the
// value text (an optional sign, then digits), or defaultValue when the file,
// the section or the key is missing or the value does not start with a
// number. Section and key names compare without regard to case.
int GetProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);

// The text value of key in section, without one pair of matching quotes
// around it, or defaultValue when the file, the section or the key is missing.
std::string GetProfileString(const char* section, const char* key, const char* defaultValue, const char* fileName);

// Sets key in section to value, adding the section or the key when missing
// and keeping every other line. Returns false when the file cannot be written.
bool WriteProfileString(const char* section, const char* key, const char* value, const char* fileName);

}  // namespace platform
