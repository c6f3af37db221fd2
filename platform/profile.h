#pragma once
// Private-profile (ini) files as the client uses them: integers read with the
// caller's default for anything missing, values written by key. A bare file
// name (no '/') means that name inside the per-user settings folder; a name
// with a directory is used as it stands.
//
// Section and key names compare without regard to case; a key found twice
// counts where it is met first. A line longer than kLongestProfileLine is
// neither a section nor a key, and is kept as it is when the file is written:
// whatever the file holds, reading it takes one pass and little memory.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

inline constexpr size_t kLongestProfileLine = 64 * 1024;

// The path a profile name stands for.
std::string ProfilePath(const char* fileName);

// One key of a section, for reading and writing many keys in one pass.
struct ProfileValue {
  std::string key;
  std::string value;   // trimmed; what is written as it stands
  bool found = false;  // set by ReadProfileSection
};

// Fills the value of every key found in section (one read of the file); the
// others keep found false and their value.
void ReadProfileSection(const char* section, std::vector<ProfileValue>& values, const char* fileName);
// Sets every key in section in one write of the file, adding the section or
// the keys when missing and keeping every other line. False when the file
// cannot be written (it is then left as it was).
bool WriteProfileSection(const char* section, const std::vector<ProfileValue>& values, const char* fileName);

// The leading decimal number of a value (an optional sign, then digits), or
// defaultValue when it does not start with one. Out-of-range numbers keep
// their low 32 bits, as an integer field would.
int ProfileValueInt(const std::string& value, int defaultValue);

// One key at a time, for callers that need only one.
int GetProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);
// Without one pair of matching quotes around the value.
std::string GetProfileString(const char* section, const char* key, const char* defaultValue, const char* fileName);
bool WriteProfileString(const char* section, const char* key, const char* value, const char* fileName);

}  // namespace platform
