#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/systemrandom.h"
#include "platform/widetext_win.h"

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Six characters of the system's randomness, for names nobody can foresee.
std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  SystemRandomBytes(bytes, sizeof bytes);
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

bool WriteAll(HANDLE file, const unsigned char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// The temporary file beside path with the data on the disk, or an empty
// name. CREATE_NEW never opens what someone else put under that name.
std::string WriteTemporary(const std::string& path, const void* data, size_t size) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = path + "." + RandomSuffix();
    const std::wstring wide = WideFromUtf8(temp);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return "";
    }
    bool ok = WriteAll(file, static_cast<const unsigned char*>(data), size) && FlushFileBuffers(file);
    if (!CloseHandle(file)) ok = false;
    if (ok) return temp;
    DeleteFileW(wide.c_str());
    return "";
  }
  return "";
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(WideFromUtf8(path).c_str()); }

bool IsFolder(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

int ReadFileExactly(const std::string& path, void* out, size_t size) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
  HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(file, &info) &&
            !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            ((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) == size;
  unsigned char* p = static_cast<unsigned char*>(out);
  size_t left = size;
  while (ok && left > 0) {
    DWORD got = 0;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    ok = ReadFile(file, p, chunk, &got, nullptr) && got > 0;
    p += got;
    left -= got;
  }
  CloseHandle(file);
  return ok ? 1 : -1;
}

bool ReplaceFileWhole(const std::string& path, const void* data, size_t size, unsigned) {
  const std::string temp = WriteTemporary(path, data, size);
  if (temp.empty()) return false;
  const std::wstring wideTemp = WideFromUtf8(temp);
  // Write-through: the move is on the disk when the call returns.
  if (!MoveFileExW(wideTemp.c_str(), WideFromUtf8(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(wideTemp.c_str());
    return false;
  }
  return true;
}

int CreateFileWhole(const std::string& path, const void* data, size_t size, unsigned) {
  const std::string temp = WriteTemporary(path, data, size);
  if (temp.empty()) return kCreateFailed;
  const std::wstring wideTemp = WideFromUtf8(temp);
  // Without MOVEFILE_REPLACE_EXISTING the move fails when path is there.
  if (MoveFileExW(wideTemp.c_str(), WideFromUtf8(path).c_str(), MOVEFILE_WRITE_THROUGH)) return kCreated;
  const DWORD e = GetLastError();
  DeleteFileW(wideTemp.c_str());
  return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? kAlreadyThere : kCreateFailed;
}

int CreateFolder(const std::string& path, unsigned) {
  if (path.empty()) return kCreateFailed;
  if (CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr)) return kCreated;
  return GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path) ? kAlreadyThere : kCreateFailed;
}

bool CreateFolderWithParents(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // A drive ("C:") or the server and share of a network path are no folders
  // to create.
  size_t first = 1;
  if (path.size() >= 2 && path[1] == ':') first = 3;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const size_t server = path.find_first_of("\\/", 2);
    const size_t share = server == std::string::npos ? server : path.find_first_of("\\/", server + 1);
    first = share == std::string::npos ? path.size() : share + 1;
  }
  for (size_t pos = first; pos < path.size(); ++pos) {
    if (IsSeparator(path[pos]) && !IsSeparator(path[pos - 1])) CreateFolder(path.substr(0, pos), mode);
  }
  return CreateFolder(path, mode) != kCreateFailed;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(WideFromUtf8(path + "\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Utf8FromWide(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WideFromUtf8(path).c_str()) != 0; }

bool RemoveEmptyFolder(const std::string& path) { return RemoveDirectoryW(WideFromUtf8(path).c_str()) != 0; }

bool RemoveFolderTree(const std::string& path) {
  bool removed = true;
  for (const std::string& name : ListFolder(path)) {
    const std::string entry = path + "\\" + name;
    const DWORD a = Attributes(entry);
    // A linked folder is removed as the link; what it points at stays.
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
      removed = RemoveFolderTree(entry) && removed;
    else if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
      removed = RemoveEmptyFolder(entry) && removed;
    else
      removed = RemoveFile(entry) && removed;
  }
  return RemoveEmptyFolder(path) && removed;
}

std::string CreateUniqueFolder(const std::string& parent, const std::string& prefix, int* error) {
  std::string folder = parent;
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = folder + "\\" + prefix + RandomSuffix();
    if (CreateDirectoryW(WideFromUtf8(name).c_str(), nullptr)) return name;
    const DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS) continue;
    if (error) *error = e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    return "";
  }
  if (error) *error = EEXIST;
  return "";
}

std::string CreatePrivateTempFolder(const std::string& prefix, int* error) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) {
    if (error) *error = ENOENT;
    return "";
  }
  // A folder below the user's own temporary folder is the user's alone.
  return CreateUniqueFolder(Utf8FromWide(base), prefix, error);
}

bool PathExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace platform

namespace platform {
namespace {

// A handle of a plain file for reading, or INVALID_HANDLE_VALUE with
// *notRegular telling whether something else (a folder, a pipe, a device)
// was there. Opening a pipe nobody writes to does not wait here.
HANDLE OpenRegularHandle(const std::string& path, bool* notRegular) {
  *notRegular = false;
  const std::wstring wide = WideFromUtf8(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *notRegular = true;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return file;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *notRegular = true;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

int ReadFileUpTo(const std::string& path, size_t limit, std::string& out) {
  out.clear();
  bool notRegular = false;
  HANDLE file = OpenRegularHandle(path, &notRegular);
  if (file == INVALID_HANDLE_VALUE) return kReadNothing;
  LARGE_INTEGER size{};
  int result = kReadWhole;
  if (!GetFileSizeEx(file, &size)) {
    result = kReadFailed;
  } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    result = kReadTooLarge;
  } else {
    out.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[64 * 1024];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) result = kReadFailed;
      if (result != kReadWhole || n == 0) break;
      // The file may grow while it is read; the limit holds all the same.
      if (out.size() + n > limit) {
        result = kReadTooLarge;
        break;
      }
      out.append(buffer, n);
    }
  }
  CloseHandle(file);
  if (result == kReadTooLarge) std::string().swap(out);
  return result;
}

// Who may read a file here is decided by the access list it inherits from its
// folder, and the user's application-data folder keeps others out; there are
// no owner and mode bits to check file by file.
int ReadPrivateFileExactly(const std::string& path, void* out, size_t size) {
  const int result = ReadFileExactly(path, out, size);
  return result == 1 ? kPrivateRead : result == 0 ? kPrivateMissing : kPrivateDamaged;
}

FileReplacement::FileReplacement(const std::string& path, unsigned) : m_path(path) {
  for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
    m_temp = path + "." + RandomSuffix();
    HANDLE file = CreateFileW(WideFromUtf8(m_temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_EXISTS) break;
      continue;
    }
    m_fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (m_fd < 0) {
      CloseHandle(file);
      DeleteFileW(WideFromUtf8(m_temp).c_str());
    }
  }
  m_ok = m_fd >= 0;
}

FileReplacement::~FileReplacement() {
  if (m_fd < 0) return;
  _close(m_fd);
  DeleteFileW(WideFromUtf8(m_temp).c_str());
}

bool FileReplacement::Write(const void* data, size_t size) {
  m_ok = m_ok && WriteAll(reinterpret_cast<HANDLE>(_get_osfhandle(m_fd)), static_cast<const unsigned char*>(data), size);
  return m_ok;
}

bool FileReplacement::Commit() {
  if (m_fd < 0) return false;
  bool ok = m_ok && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(m_fd)));
  ok = _close(m_fd) == 0 && ok;
  m_fd = -1;
  const std::wstring temp = WideFromUtf8(m_temp);
  if (!ok || !MoveFileExW(temp.c_str(), WideFromUtf8(m_path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

std::FILE* OpenRegularFile(const std::string& path, bool* notRegular) {
  HANDLE file = OpenRegularHandle(path, notRegular);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "rb");
  if (!f) _close(fd);
  return f;
}

int MoveToNewName(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses whatever is at to.
  if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(), MOVEFILE_WRITE_THROUGH)) return kCreated;
  const DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return kAlreadyThere;
  errno = e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
  return kCreateFailed;
}

}  // namespace platform
