#pragma once
// Files through the C library's descriptors, for writers that go past stdio
// so that they know exactly what reached the file: recordings, the clip log.
// Paths are UTF-8. Failures leave errno telling why, as the C library does.
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// fopen with a UTF-8 path, where an "x" in mode (create, never open what is
// there: errno EEXIST then) is honoured on every system.
FILE* OpenCFile(const std::string& path, const char* mode);

enum RawOpenMode {
  kRawReadWrite,       // an existing file, read and written
  kRawCreateTruncate,  // created, or emptied when it is there
  kRawReadNonBlocking, // read only; a FIFO or device does not hold up the open
};
// A descriptor not inherited by child processes, or -1.
int RawOpen(const std::string& path, RawOpenMode mode);
void RawClose(int fd);

// Bytes written at the file position (interruptions retried), -1 on error.
// A file opened for appending: seek to its end first, as not every system
// appends on this level.
int64_t RawWrite(int fd, const void* data, size_t bytes);
// One piece of a gathered write.
struct RawPiece {
  const void* data;
  size_t bytes;
};
// The pieces written one after the other at the file position, in as few
// calls to the system as it allows (interruptions and short writes carried
// on): the bytes written, fewer than all only when the system refused the
// rest (errno telling why), -1 when it refused the first.
int64_t RawWriteGathered(int fd, const RawPiece* pieces, int count);
// Bytes written at offset, the file position left where it was, also in a
// file opened for appending; -1 on error.
int64_t RawWriteAt(int fd, const void* data, size_t bytes, int64_t offset);
// The new position (whence as for fseek), or -1.
int64_t RawSeek(int fd, int64_t offset, int whence);
// The size of the open file, or -1; regular reports whether it is a plain file.
int64_t RawSize(int fd, bool* regular = nullptr);
bool RawTruncate(int fd, int64_t size);
// The path the open descriptor names, or empty when the system cannot tell.
std::string RawPath(int fd);

}  // namespace platform
