#include "platform/paths.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/paths_system.h"
#include "platform/widetext_win.h"

namespace platform {

// "C:\" stays a root.
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') && path[path.size() - 2] != ':') path.pop_back();
  return path;
}

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// Access rights, not the read-only attribute (which folders ignore), decide
// whether the program may write there: so a file is made and dropped again.
bool FolderWritable(const std::string& folder) {
  const std::wstring probe = WideFromUtf8(folder + "\\zarvel-write-probe." + std::to_string(GetCurrentProcessId()));
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool IsWritableFolder(const std::string& folder) { return FolderWritable(folder); }

// The per-user roaming application-data folder: the one %APPDATA% names,
// which the system sets to it for every process; a process started with
// another (a portable setup, each test program) keeps its settings there.
// Without the variable, the system's known folder.
std::string UserSettingsBase() {
  if (const wchar_t* named = _wgetenv(L"APPDATA"); named && *named) return WithoutTrailingSeparator(Utf8FromWide(named));
  wchar_t* path = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path) == S_OK) folder = Utf8FromWide(path);
  CoTaskMemFree(path);
  return WithoutTrailingSeparator(folder);
}

std::string GetProgramFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return ".";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::string path = Utf8FromWide(buffer);
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return WithoutTrailingSeparator(path.substr(0, slash + 1));
}

}  // namespace platform
