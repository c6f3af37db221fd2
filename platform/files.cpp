/*
 * Reads, replaces, creates and removes files and folders through POSIX calls. Whole-file writes
 * share one path: a temporary file beside the target is filled and synced, then renamed or linked
 * into place, and the folder is synced last. FileReplacement spreads the same steps over its
 * constructor, Write and Commit. The readers open first and then examine the descriptor, so the
 * file they check is the one they read.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// read() or write() until all of size is moved; false on an error or an
// early end of file.
template <typename Data, typename Move>
bool MoveAll(int fd, Data* data, size_t size, Move move) {
  // One call may move less than asked: of 10 bytes a write may take 6, and the next round starts 6
  // further on with 4 left. A signal's interruption is retried, and size 0 succeeds without a
  // call.
  while (size > 0) {
    const ssize_t n = move(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  return MoveAll(fd, data, size, [](int f, const unsigned char* d, size_t n) { return write(f, d, n); });
}

bool ReadAll(int fd, unsigned char* data, size_t size) {
  return MoveAll(fd, data, size, [](int f, unsigned char* d, size_t n) { return read(f, d, n); });
}

// Makes the rename itself survive a crash; a folder that cannot be opened or
// synced costs only that.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives "/" and a bare "b" gives the current folder.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The temporary file with the data, flushed, or an empty name.
std::string WriteTemporary(const std::string& path, const void* data, size_t size, unsigned mode) {
  // mkostemp replaces the X's in place, so temp then holds the real name. Staying in the target's
  // folder keeps both on one file system, which rename and link require.
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return "";
  // fchmod sets the mode exactly, whereas a mode given at creation would be cut by the umask. The
  // fsync comes before any rename, so the target's name cannot reach the disk ahead of its data.
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, static_cast<const unsigned char*>(data), size) &&
            fsync(fd) == 0;
  // close can still report a write error, which must count as a failure.
  if (close(fd) != 0) ok = false;
  if (ok) return temp;
  unlink(temp.c_str());
  return "";
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int ReadFileExactly(const std::string& path, void* out, size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st;
  unsigned char extra;
  // The checks run left to right, so out is not touched unless the size fits. The extra one-byte
  // read must hit the end of the file, which catches a file that grew after fstat.
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(size) &&
                  ReadAll(fd, static_cast<unsigned char*>(out), size) && read(fd, &extra, 1) == 0;
  close(fd);
  return ok ? 1 : -1;
}

int ReadFileUpTo(const std::string& path, size_t limit, std::string& out) {
  out.clear();
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kReadNothing;
  struct stat st {};
  int result = kReadWhole;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = kReadNothing;
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    result = kReadTooLarge;
  } else {
    // The size is only a hint for memory; the loop below reads to the real end.
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = kReadFailed;
      if (n <= 0) break;
      // Checked before appending, since the file may have grown: with a limit of 100, a file that
      // was 90 bytes at fstat and now yields 120 is refused.
      if (out.size() + static_cast<size_t>(n) > limit) {
        result = kReadTooLarge;
        break;
      }
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  // clear() would keep the allocated memory; swapping with an empty string gives it up.
  if (result == kReadTooLarge) std::string().swap(out);
  return result;
}

int ReadPrivateFileExactly(const std::string& path, void* out, size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? kPrivateMissing : kPrivateDamaged;
  struct stat st;
  unsigned char extra;
  int result = kPrivateDamaged;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Mode 0640 & 077 leaves 040, so it counts as exposed, while 0600 leaves 0. This comes before
    // the size test, so an exposed file is reported as such even when its size is wrong too.
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
      result = kPrivateExposed;
    } else if (st.st_size == static_cast<off_t>(size) && ReadAll(fd, static_cast<unsigned char*>(out), size) &&
               read(fd, &extra, 1) == 0) {
      result = kPrivateRead;
    }
  }
  close(fd);
  return result;
}

bool ReplaceFileWhole(const std::string& path, const void* data, size_t size, unsigned mode) {
  const std::string temp = WriteTemporary(path, data, size, mode);
  if (temp.empty()) return false;
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  SyncFolderOf(path);
  return true;
}

// A constructor returns no result, so a failure shows up in m_ok, and Write and Commit then return
// false. If only fchmod failed, m_fd is still open and the destructor cleans up.
FileReplacement::FileReplacement(const std::string& path, unsigned mode) : m_path(path), m_temp(path + ".XXXXXX") {
  m_fd = mkostemp(m_temp.data(), O_CLOEXEC);
  m_ok = m_fd >= 0 && fchmod(m_fd, static_cast<mode_t>(mode)) == 0;
}

FileReplacement::~FileReplacement() {
  // Negative means that no file was made or that Commit has already dealt with it.
  if (m_fd < 0) return;
  close(m_fd);
  unlink(m_temp.c_str());
}

bool FileReplacement::Write(const void* data, size_t size) {
  m_ok = m_ok && WriteAll(m_fd, static_cast<const unsigned char*>(data), size);
  return m_ok;
}

bool FileReplacement::Commit() {
  if (m_fd < 0) return false;
  bool ok = m_ok && fsync(m_fd) == 0;
  // close stands on the left so that it runs even when ok is already false. Setting m_fd to -1
  // then keeps the destructor from closing the number again and makes a second Commit return
  // false.
  ok = close(m_fd) == 0 && ok;
  m_fd = -1;
  if (!ok || std::rename(m_temp.c_str(), m_path.c_str()) != 0) {
    unlink(m_temp.c_str());
    return false;
  }
  SyncFolderOf(m_path);
  return true;
}

int CreateFileWhole(const std::string& path, const void* data, size_t size, unsigned mode) {
  const std::string temp = WriteTemporary(path, data, size, mode);
  if (temp.empty()) return kCreateFailed;
  // link() never replaces what is there, unlike rename().
  const int result = link(temp.c_str(), path.c_str()) == 0 ? kCreated : errno == EEXIST ? kAlreadyThere : kCreateFailed;
  // Needed on success too: link gave the file a second name, and this removes the first.
  unlink(temp.c_str());
  if (result == kCreated) SyncFolderOf(path);
  return result;
}

int CreateFolder(const std::string& path, unsigned mode) {
  if (path.empty()) return kCreateFailed;
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return kCreated;
  // mkdir reports EEXIST for a plain file as well, hence the second look. IsFolder follows links,
  // so a link to a folder counts as one.
  return errno == EEXIST && IsFolder(path) ? kAlreadyThere : kCreateFailed;
}

bool CreateFolderWithParents(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // Starts at 1 to skip a leading slash and passes over doubled ones: "/a//b/c" makes "/a", then
  // "/a//b", then the whole path. Results in between are ignored, because the last call tells
  // whether the path exists.
  for (size_t pos = 1; pos < path.size(); ++pos) {
    if (path[pos] == '/' && path[pos - 1] != '/') CreateFolder(path.substr(0, pos), mode);
  }
  return CreateFolder(path, mode) != kCreateFailed;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = opendir(path.c_str());
  if (!folder) return names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  return names;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool RemoveFolderTree(const std::string& path) {
  bool removed = true;
  // The names are all collected before anything is removed, so the folder does not change while it
  // is being read.
  for (const std::string& name : ListFolder(path)) {
    const std::string entry = path + "/" + name;
    struct stat st {};
    // lstat sees a link as a link, so one to a folder is unlinked instead of entered. The removal
    // stands before && so that one failure does not stop the rest.
    if (lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      removed = RemoveFolderTree(entry) && removed;
    else
      removed = RemoveFile(entry) && removed;
  }
  return RemoveEmptyFolder(path) && removed;
}

std::string CreateUniqueFolder(const std::string& parent, const std::string& prefix, int* error) {
  std::string name = parent + "/" + prefix + "XXXXXX";
  if (!mkdtemp(name.data())) {
    if (error) *error = errno;
    return "";
  }
  return name;
}

std::string CreatePrivateTempFolder(const std::string& prefix, int* error) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would be made in the root.
  return CreateUniqueFolder(base && *base ? base : "/tmp", prefix, error);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::FILE* OpenRegularFile(const std::string& path, bool* notRegular) {
  *notRegular = false;
  // Non-blocking, so that opening a pipe nobody writes to returns at once
  // and is refused below like any other file that is not a regular one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *notRegular = true;
    close(fd);
    return nullptr;
  }
  // The flag was wanted for opening only; the caller gets a stream with ordinary blocking reads.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  // A successful fdopen hands the descriptor to the stream, to be closed by fclose; after a
  // failure it is still ours.
  if (!f) close(fd);
  return f;
}

int MoveToNewName(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, so nothing can slip in between. Only errors that
  // can mean the flag is unsupported go on to the fallbacks.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kCreated;
  if (errno == EEXIST) return kAlreadyThere;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return kCreateFailed;
  // A file system without the refusing rename: a hard link refuses just the
  // same where there are hard links at all.
  if (link(from.c_str(), to.c_str()) == 0) {
    // For a moment the file has both names; dropping the old one completes the move.
    unlink(from.c_str());
    return kCreated;
  }
  if (errno == EEXIST) return kAlreadyThere;
  if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return kCreateFailed;
  // Neither (a FAT stick, say): look first. Should something appear there in
  // between, rename replaces it, a link included, and never writes into
  // what a link names.
  if (PathExists(to)) return kAlreadyThere;
  return std::rename(from.c_str(), to.c_str()) == 0 ? kCreated : kCreateFailed;
}

}  // namespace platform
