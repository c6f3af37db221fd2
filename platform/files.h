#pragma once
// Files and folders the way the client's settings, keys and recordings need
// them. A file written whole goes to a temporary file of its own beside the
// target (a unique name, so that no two writers and no leftover of a crash
// share it, and a link planted under that name is never followed), is flushed
// to the disk, and only then takes the target's place in one step: a crash or
// a full disk leaves the old file or the new one, never a part of either.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// A UTF-8 path as the standard library's streams and file functions take it
// (on Windows they would read a plain string in the ANSI code page).
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Replaces path (or creates it) with size bytes of data; the new file gets
// mode. False on any failure, with path untouched and nothing left behind.
bool ReplaceFileWhole(const std::string& path, const void* data, size_t size, unsigned mode);

// Reads a regular file of exactly size bytes into out; a link at path is not
// followed. 1 read, 0 nothing at path, -1 anything else there (another size,
// a folder, a link) or a read error.
int ReadFileExactly(const std::string& path, void* out, size_t size);

// ReplaceFileWhole for a file made in pieces too large to hold at once: the
// pieces go to the temporary file, and Commit puts it in the target's place.
// A replacement dropped without Commit leaves the target as it was.
class FileReplacement {
 public:
  FileReplacement(const std::string& path, unsigned mode);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False once anything failed; later writes then do nothing.
  bool Write(const void* data, size_t size);
  bool Commit();

 private:
  std::string m_path, m_temp;
  int m_fd = -1;
  bool m_ok = false;
};

enum ReadResult {
  kReadWhole = 1,
  kReadNothing = 0,    // nothing at path that opens, or no regular file (a FIFO is not waited on)
  kReadFailed = -1,    // out holds what came before the error
  kReadTooLarge = -2,  // more than limit bytes: out is empty
};

// A regular file whole into out, but never more than limit bytes of it, even
// when it grows while it is read.
int ReadFileUpTo(const std::string& path, size_t limit, std::string& out);

enum PrivateReadResult {
  kPrivateRead = 1,
  kPrivateMissing = 0,
  kPrivateDamaged = -1,  // another size, a folder, a link, a read error
  kPrivateExposed = -2,  // owned by another user, or open to its group or others
};

// ReadFileExactly for a file only its owner, the current user, may touch.
int ReadPrivateFileExactly(const std::string& path, void* out, size_t size);

enum CreateResult {
  kCreated = 1,
  kAlreadyThere = 0,  // left as it was
  kCreateFailed = -1,
};

// The same as ReplaceFileWhole, except that an existing path is kept: of two
// processes racing to create it, one wins and the other reads what it made.
int CreateFileWhole(const std::string& path, const void* data, size_t size, unsigned mode);

// One folder with mode (less the process's umask). kAlreadyThere when a folder
// of that name exists; kCreateFailed when anything else is in the way or the
// parent is missing.
int CreateFolder(const std::string& path, unsigned mode);
// path and any missing parents, each with mode; true when path is a folder
// afterwards.
bool CreateFolderWithParents(const std::string& path, unsigned mode);

// The names of what a folder holds ("." and ".." left out), in the order the
// file system gives them; empty when path is no folder that can be read.
std::vector<std::string> ListFolder(const std::string& path);
// Removes a file (or a link, not what it points at); false when nothing was
// removed.
bool RemoveFile(const std::string& path);
// Removes a folder only when it is empty; false when it was kept or missing.
bool RemoveEmptyFolder(const std::string& path);
// Removes a folder with everything in it (links are removed, not followed);
// false when something could not be removed.
bool RemoveFolderTree(const std::string& path);
// A new folder in parent named prefix + six random characters, mode 0700,
// under a name nobody could have prepared. Empty (and *error set to an errno
// value) when it cannot be made.
std::string CreateUniqueFolder(const std::string& parent, const std::string& prefix, int* error);
// CreateUniqueFolder below TMPDIR (or /tmp; the user's temporary folder on
// Windows).
std::string CreatePrivateTempFolder(const std::string& prefix, int* error);
// Whether anything exists at path (a dangling link counts).
bool PathExists(const std::string& path);

// A regular file at path (a link to one is followed), opened for reading in
// binary. A pipe, a device or a folder there is refused without waiting on
// it: nullptr with *notRegular true. nullptr with errno set and *notRegular
// false when nothing can be opened there.
std::FILE* OpenRegularFile(const std::string& path, bool* notRegular);

// Gives the file at from the name to (on the same file system) only when
// nothing is at to, not even a link: what is there is never replaced nor
// written through. kCreated; kAlreadyThere with both left as they were;
// kCreateFailed with errno set.
int MoveToNewName(const std::string& from, const std::string& to);

}  // namespace platform
