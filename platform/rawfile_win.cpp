#include "platform/rawfile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "platform/widetext_win.h"

namespace platform {
namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    default:
      return EIO;
  }
}

}  // namespace

FILE* OpenCFile(const std::string& path, const char* mode) {
  std::string m = mode ? mode : "";
  const size_t x = m.find('x');
  if (x == std::string::npos) return _wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(m).c_str());
  // This C library knows no "x": the exclusive creation is asked of the
  // system, and the stream made on what it opened.
  m.erase(x, 1);
  int flags = _O_CREAT | _O_EXCL | _O_NOINHERIT | (m.find('b') != std::string::npos ? _O_BINARY : _O_TEXT);
  flags |= m.find('+') != std::string::npos ? _O_RDWR : _O_WRONLY;
  const int fd = _wopen(WideFromUtf8(path).c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* file = _fdopen(fd, m.c_str());
  if (!file) _close(fd);
  return file;
}

int RawOpen(const std::string& path, RawOpenMode mode) {
  const std::wstring wide = WideFromUtf8(path);
  switch (mode) {
    case kRawReadWrite:
      return _wopen(wide.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
    case kRawCreateTruncate:
      return _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    case kRawReadNonBlocking:
      return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  }
  errno = EINVAL;
  return -1;
}

void RawClose(int fd) {
  if (fd >= 0) _close(fd);
}

// Straight to the handle: the C library's write would turn line ends of a
// descriptor opened in text mode into two bytes, and the caller counts what
// reached the file.
int64_t RawWrite(int fd, const void* data, size_t bytes) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD written = 0;
  if (!WriteFile(file, data, bytes > UINT_MAX ? UINT_MAX : static_cast<DWORD>(bytes), &written, nullptr)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  return written;
}

// The system's gathered writes want unbuffered handles and whole pages:
// piece by piece instead.
int64_t RawWriteGathered(int fd, const RawPiece* pieces, int count) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i)
    for (size_t done = 0; done < pieces[i].bytes;) {
      const int64_t wrote = RawWrite(fd, static_cast<const char*>(pieces[i].data) + done, pieces[i].bytes - done);
      if (wrote <= 0) return total > 0 ? total : -1;
      done += static_cast<size_t>(wrote);
      total += wrote;
    }
  return total;
}

int64_t RawWriteAt(int fd, const void* data, size_t bytes, int64_t offset) {
  // At the offset given: the C library's appending lives in its own write,
  // not in the handle. A positioned write on this handle moves its
  // position, so that is put back.
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD written = 0;
  const bool ok = WriteFile(file, data, bytes > UINT_MAX ? UINT_MAX : static_cast<DWORD>(bytes), &written, &at) != 0;
  const DWORD error = GetLastError();
  SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
  if (!ok) {
    errno = ErrnoOf(error);
    return -1;
  }
  return written;
}

int64_t RawSeek(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }

int64_t RawSize(int fd, bool* regular) {
  struct _stati64 st {};
  if (_fstati64(fd, &st) != 0) return -1;
  if (regular) *regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  return st.st_size;
}

bool RawTruncate(int fd, int64_t size) { return _chsize_s(fd, size) == 0; }

std::string RawPath(int fd) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) return "";
  wchar_t path[32768];
  const DWORD n = GetFinalPathNameByHandleW(file, path, sizeof path / sizeof path[0], FILE_NAME_NORMALIZED);
  if (n == 0 || n >= sizeof path / sizeof path[0]) return "";
  std::string text = Utf8FromWide(std::wstring(path, n));
  // The name comes in its long form, \\?\C:\...; the short one is the one
  // people know.
  if (text.rfind("\\\\?\\", 0) == 0 && text.size() > 6 && text[5] == ':') text.erase(0, 4);
  return text;
}

}  // namespace platform
