#include "platform/rawfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace platform {

FILE* OpenCFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int RawOpen(const std::string& path, RawOpenMode mode) {
  switch (mode) {
    case kRawReadWrite:
      return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    case kRawCreateTruncate:
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    case kRawReadNonBlocking:
      return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  errno = EINVAL;
  return -1;
}

void RawClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int64_t RawWrite(int fd, const void* data, size_t bytes) {
  for (;;) {
    const ssize_t n = ::write(fd, data, bytes);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t RawWriteGathered(int fd, const RawPiece* pieces, int count) {
  constexpr int kVectors = 16;
  int64_t total = 0;
  int first = 0;
  size_t done = 0;  // of pieces[first]
  for (;;) {
    while (first < count && done == pieces[first].bytes) {
      ++first;
      done = 0;
    }
    if (first == count) return total;
    iovec vectors[kVectors];
    int n = 0;
    for (int i = first; i < count && n < kVectors; ++i) {
      const size_t skip = i == first ? done : 0;
      if (pieces[i].bytes == skip) continue;
      vectors[n].iov_base = const_cast<char*>(static_cast<const char*>(pieces[i].data) + skip);
      vectors[n++].iov_len = pieces[i].bytes - skip;
    }
    const ssize_t wrote = ::writev(fd, vectors, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return total > 0 ? total : -1;
    total += wrote;
    for (size_t left = static_cast<size_t>(wrote); left > 0;) {
      const size_t step = std::min(left, pieces[first].bytes - done);
      done += step;
      left -= step;
      if (done == pieces[first].bytes) {
        ++first;
        done = 0;
      }
    }
  }
}

int64_t RawWriteAt(int fd, const void* data, size_t bytes, int64_t offset) {
  // Appending would put the write at the end whatever its offset.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ((flags & O_APPEND) && ::fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0)) return -1;
  for (;;) {
    const ssize_t n = ::pwrite(fd, data, bytes, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t RawSeek(int fd, int64_t offset, int whence) { return ::lseek(fd, static_cast<off_t>(offset), whence); }

int64_t RawSize(int fd, bool* regular) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  if (regular) *regular = S_ISREG(st.st_mode);
  return st.st_size;
}

bool RawTruncate(int fd, int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

std::string RawPath(int fd) {
  std::error_code ec;
  const std::string path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
  return ec ? "" : path;
}

}  // namespace platform
