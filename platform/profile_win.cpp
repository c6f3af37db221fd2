#include "platform/profile.h"

#include <windows.h>
// The system's own functions of these names (the win.ini ones) are macros.
#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString
#undef WriteProfileSection

#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/widetext_win.h"

namespace platform {
namespace {

// The whole value, however long: the function says it cut the text by
// filling the buffer to one short of its end.
bool ReadValue(const char* section, const char* key, const char* fileName, std::wstring& value) {
  // A default that no line of a file holds tells a missing key (a line end
  // would be the natural choice, but defaults lose trailing blanks).
  static const wchar_t kMissing[] = L"\x01\x02";
  const std::wstring path = WideFromUtf8(ProfilePath(fileName));
  const std::wstring wideSection = WideFromUtf8(section ? section : "");
  const std::wstring wideKey = WideFromUtf8(key ? key : "");
  std::wstring buffer(256, L'\0');
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), kMissing, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path.c_str());
    if (n + 1 < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  if (buffer == kMissing) return false;
  value = buffer;
  return true;
}

}  // namespace

std::string ProfilePath(const char* fileName) {
  const std::string name = fileName ? fileName : "";
  // Windows would take a bare name as one in its own folder; ours live in
  // the settings folder.
  if (name.find_first_of("\\/") != std::string::npos) return name;
  return GetSettingsFolder() + "\\" + name;
}

int ProfileValueInt(const std::string& value, int defaultValue) {
  char* end = nullptr;
  const long long parsed = std::strtoll(value.c_str(), &end, 10);
  return end == value.c_str() ? defaultValue : static_cast<int>(static_cast<unsigned long long>(parsed) & 0xffffffffULL);
}

int GetProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
  std::wstring value;
  if (!ReadValue(section, key, fileName, value)) return defaultValue;
  return ProfileValueInt(Utf8FromWide(value), defaultValue);
}

// The functions read one key a call; they keep the file they were last
// asked about in memory, so a section read key by key is still one read.
void ReadProfileSection(const char* section, std::vector<ProfileValue>& values, const char* fileName) {
  for (ProfileValue& v : values) {
    std::wstring value;
    v.found = ReadValue(section, v.key.c_str(), fileName, value);
    if (v.found) v.value = Utf8FromWide(value);
  }
}

std::string GetProfileString(const char* section, const char* key, const char* defaultValue, const char* fileName) {
  std::wstring value;
  if (!ReadValue(section, key, fileName, value)) return defaultValue ? defaultValue : "";
  return Utf8FromWide(value);
}

// The keys go in one call each; the functions write the file through at the
// flush at the end. A failure part way leaves the keys before it set.
bool WriteProfileSection(const char* section, const std::vector<ProfileValue>& values, const char* fileName) {
  const std::string path = ProfilePath(fileName);
  // A new file starts with the UTF-16 mark: the functions then keep it in
  // UTF-16, where a file without it takes only the ANSI code page's letters.
  static const unsigned char kUtf16Mark[] = {0xFF, 0xFE};
  if (!PathExists(path) && CreateFileWhole(path, kUtf16Mark, sizeof kUtf16Mark, 0644) == kCreateFailed) return false;
  const std::wstring widePath = WideFromUtf8(path);
  const std::wstring wideSection = WideFromUtf8(section ? section : "");
  bool written = true;
  for (const ProfileValue& v : values) {
    written = written && WritePrivateProfileStringW(wideSection.c_str(), WideFromUtf8(v.key).c_str(),
                                                    WideFromUtf8(v.value).c_str(), widePath.c_str()) != 0;
  }
  // Flushes what the system may hold back for this file.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, widePath.c_str());
  return written;
}

bool WriteProfileString(const char* section, const char* key, const char* value, const char* fileName) {
  return WriteProfileSection(section, {{key ? key : "", value ? value : "", false}}, fileName);
}

}  // namespace platform
