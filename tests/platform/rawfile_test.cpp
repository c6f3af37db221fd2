#include "platform/rawfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/scratchdir.h"

using namespace platform;
using testsupport::ScratchDir;

namespace {

std::string Contents(const std::string& path) {
  std::string text;
  if (FILE* f = OpenCFile(path, "rb")) {
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace

// A header rewritten in place while the data goes on at the end: the write
// at an offset leaves the position where the next write belongs.
TEST(RawFile, WriteAtAnOffsetKeepsThePosition) {
  ScratchDir dir;
  const std::string path = dir.File("take.wav");
  const int fd = RawOpen(path, kRawCreateTruncate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(RawWrite(fd, "head-data1", 10), 10);
  EXPECT_EQ(RawWriteAt(fd, "HEAD", 4, 0), 4);
  EXPECT_EQ(RawWrite(fd, "-data2\n", 7), 7);
  EXPECT_EQ(RawSize(fd), 17);
  bool regular = false;
  EXPECT_EQ(RawSize(fd, &regular), 17);
  EXPECT_TRUE(regular);
  EXPECT_TRUE(RawTruncate(fd, 15));
  EXPECT_EQ(RawSeek(fd, 0, SEEK_END), 15);
  RawClose(fd);
  EXPECT_EQ(Contents(path), "HEAD-data1-data");

  const int again = RawOpen(path, kRawReadWrite);
  ASSERT_GE(again, 0);
  EXPECT_EQ(RawSize(again), 15);
  RawClose(again);
  EXPECT_LT(RawOpen(dir.File("missing"), kRawReadWrite), 0);
}

// The mix recording is a stream the caller opened for appending; marking its
// last page goes to that page's place all the same, and line ends stay one
// byte each.
TEST(RawFile, StreamOpenedForAppendingTakesAWriteAtItsOffset) {
  ScratchDir dir;
  const std::string path = dir.File("output.ogg");
  FILE* file = OpenCFile(path, "ab");
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  EXPECT_EQ(RawSeek(fd, 0, SEEK_END), 0);
  EXPECT_EQ(RawWrite(fd, "page one\npage two\n", 18), 18);
  EXPECT_EQ(RawWriteAt(fd, "P", 1, 9), 1);
  EXPECT_EQ(RawWrite(fd, "three\n", 6), 6);
  EXPECT_NE(RawPath(fd).find("output.ogg"), std::string::npos) << RawPath(fd);
  std::fclose(file);
  EXPECT_EQ(Contents(path), "page one\nPage two\nthree\n");

  FILE* log = OpenCFile(dir.File("clipsort.log"), "a+");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(RawWrite(fileno(log), "a\nb\n", 4), 4);
  EXPECT_EQ(RawSize(fileno(log)), 4);
  std::fclose(log);
}

TEST(RawFile, ExclusiveCreationNeverOpensWhatIsThere) {
  ScratchDir dir;
  // A UTF-8 name with letters of no single code page.
  const std::string path = dir.File("ab\xc3\xa4\xe9\x9f\xb3.ogg");
  FILE* first = OpenCFile(path, "wbx");
  ASSERT_NE(first, nullptr);
  std::fputs("kept", first);
  std::fclose(first);
  errno = 0;
  EXPECT_EQ(OpenCFile(path, "wbx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Contents(path), "kept");
  EXPECT_TRUE(PathExists(path));
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_EQ(OpenCFile(path, "rb"), nullptr);
}

// An interval's blocks go to its file in one gathered write: more pieces
// than one call to the system takes, empty ones among them, end to end.
TEST(RawFile, GatheredWriteKeepsEveryPieceInOrder) {
  ScratchDir dir;
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(i % 7 == 3 ? std::string() : std::string(1 + i * 97 % 5000, 'a' + i % 26));
  for (const size_t count : {size_t{0}, size_t{1}, size_t{16}, texts.size()}) {
    SCOPED_TRACE(count);
    std::vector<RawPiece> pieces;
    std::string whole = "head";
    for (size_t i = 0; i < count; ++i) {
      pieces.push_back({texts[i].data(), texts[i].size()});
      whole += texts[i];
    }
    const std::string path = dir.File("gathered" + std::to_string(count));
    const int fd = RawOpen(path, kRawCreateTruncate);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(RawWrite(fd, "head", 4), 4);
    EXPECT_EQ(RawWriteGathered(fd, pieces.data(), static_cast<int>(pieces.size())),
              static_cast<int64_t>(whole.size() - 4));
    RawClose(fd);
    EXPECT_EQ(Contents(path), whole);
  }
}
