/*
 * Runs the platform file functions on Windows, in scratch folders and with backslash paths. The
 * functions take and return UTF-8 strings, while the checks go through std::filesystem, so Native
 * converts a path wherever the two meet. One name outside the ANSI code page is passed through
 * writing, listing, moving and removing, to show that no step narrows it. Folder listings after
 * each kind of write reveal temporary files left behind.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratchdir.h"

namespace fs = std::filesystem;
using namespace platform;
using testsupport::ScratchDir;

namespace {

// UTF-8 names reach the file system as the letters they are.
fs::path Native(const std::string& utf8) { return fs::path(reinterpret_cast<const char8_t*>(utf8.c_str())); }

// ListFolder promises no order. Sorting the expected names with the same function saves working
// out by hand where the UTF-8 name falls.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A name beyond the ANSI code page: a-umlaut, a CJK letter, an emoji.
const std::string kWideName = "m\xc3\xa4rz \xe9\x9f\xb3 \xf0\x9f\x8e\xb5.ini";

}  // namespace

TEST(ReplaceFileWhole, ReplacesAllOfTheOldFileAndLeavesNothingElse) {
  ScratchDir dir;
  const std::string path = dir.Path() + "\\" + kWideName;
  // The temporary string lives until the end of the full expression, so its data stays valid
  // throughout the call. Its 100000 bytes make sure that a tail left by the 3-byte write below
  // would show in the file size.
  ASSERT_TRUE(ReplaceFileWhole(path, std::string(100000, 'o').data(), 100000, 0600));
  ASSERT_TRUE(ReplaceFileWhole(path, "new", 3, 0600));
  EXPECT_EQ(fs::file_size(Native(path)), 3u);
  char out[3];
  // Asks for exactly the file's size, as anything else gives -1. The buffer has no terminator, so
  // the string is built with its length.
  EXPECT_EQ(ReadFileExactly(path, out, 3), 1);
  EXPECT_EQ(std::string(out, 3), "new");
  // The name must come back as the same UTF-8 bytes it was created with, and alone.
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{kWideName});
  ASSERT_TRUE(ReplaceFileWhole(path, "", 0, 0600));
  EXPECT_EQ(fs::file_size(Native(path)), 0u);
}

TEST(ReplaceFileWhole, FailuresLeaveTheTargetAndNoTemporaryFile) {
  ScratchDir dir;
  EXPECT_FALSE(ReplaceFileWhole(dir.File("missing\\target"), "x", 1, 0600));
  fs::create_directories(Native(dir.File("taken\\inner")));
  // The target is a folder with something in it, so the failure lies in the replacing and not in a
  // missing parent. Any temporary file must be gone afterwards.
  EXPECT_FALSE(ReplaceFileWhole(dir.File("taken"), "x", 1, 0600));
  EXPECT_TRUE(fs::is_directory(Native(dir.File("taken\\inner"))));
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(CreateFileWhole(dir.File("missing\\target"), "x", 1, 0600), kCreateFailed);
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"taken"});
}

TEST(CreateFileWhole, KeepsWhatIsThere) {
  ScratchDir dir;
  const std::string path = dir.File("key");
  EXPECT_EQ(CreateFileWhole(path, "first", 5, 0600), kCreated);
  // The second writer learns that the name is taken, which is a different answer from the
  // kCreateFailed that a missing parent gives.
  EXPECT_EQ(CreateFileWhole(path, "second", 6, 0600), kAlreadyThere);
  EXPECT_EQ(dir.Read("key"), "first");
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"key"});
}

TEST(ReadFileExactly, OnlyAFileOfTheSizeAsked) {
  ScratchDir dir;
  dir.Write("four", "abcd");
  dir.Write("five", "abcde");
  fs::create_directory(Native(dir.File("folder")));
  struct Case {
    const char* name;
    // 1 means read, 0 means no such file, and -1 means that what is there is not a file of exactly
    // the size asked. "five" is therefore refused rather than cut to four bytes.
    int result;
  } cases[] = {{"four", 1}, {"missing", 0}, {"five", -1}, {"folder", -1}};
  for (const Case& c : cases) {
    char out[4] = {'*', '*', '*', '*'};
    EXPECT_EQ(ReadFileExactly(dir.File(c.name), out, 4), c.result) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(std::string(out, 4), "abcd");
    }
  }
}

TEST(CreateFolder, ResultsForEachStartingPoint) {
  ScratchDir dir;
  dir.Write("file", "x");
  fs::create_directory(Native(dir.File("there")));
  // Forward slashes separate folders as well: "d/e/f" behaves like "a\b\c", where the single call
  // fails for want of parents and the nested call makes them.
  struct Case {
    const char* path;
    int single;   // CreateFolder
    bool nested;  // CreateFolderWithParents
  } cases[] = {
      {"new", kCreated, true},          {"there", kAlreadyThere, true}, {"file", kCreateFailed, false},
      {"a\\b\\c", kCreateFailed, true}, {"d/e/f", kCreateFailed, true}, {"file\\sub", kCreateFailed, false},
      {"", kCreateFailed, false},
  };
  for (const Case& c : cases) {
    // An empty path stays empty, since joining it would name the scratch folder, which exists.
    const std::string path = c.path[0] ? dir.Path() + "\\" + c.path : "";
    EXPECT_EQ(CreateFolder(path, 0777), c.single) << c.path;
    // Follows CreateFolder on the same path, so it often finds the folder already made and has to
    // report that as success.
    EXPECT_EQ(CreateFolderWithParents(path, 0700), c.nested) << c.path;
    EXPECT_EQ(fs::is_directory(Native(path)), c.nested) << c.path;
  }
  // The parent with the wide name does not exist yet, so that name also passes through the code
  // that makes parents.
  const std::string wide = dir.Path() + "\\" + kWideName + "\\inner";
  EXPECT_TRUE(CreateFolderWithParents(wide, 0700));
  EXPECT_TRUE(fs::is_directory(Native(wide)));
}

TEST(FolderContents, ListedAndRemoved) {
  ScratchDir dir;
  const std::string f = dir.Path() + "\\f";
  ASSERT_EQ(CreateFolder(f, 0700), kCreated);
  ASSERT_TRUE(ReplaceFileWhole(f + "\\a.ogg", "x", 1, 0600));
  ASSERT_TRUE(ReplaceFileWhole(f + "\\" + kWideName, "y", 1, 0600));
  ASSERT_EQ(CreateFolder(f + "\\sub", 0700), kCreated);
  EXPECT_EQ(Sorted(ListFolder(f)), Sorted({"a.ogg", kWideName, "sub"}));
  EXPECT_TRUE(ListFolder(dir.File("missing")).empty());
  EXPECT_TRUE(ListFolder(f + "\\a.ogg").empty()) << "a file is no folder";

  // Removing a folder this way takes nothing with it: its contents must have gone first.
  EXPECT_FALSE(RemoveEmptyFolder(f)) << "not empty";
  EXPECT_FALSE(RemoveFile(f + "\\sub")) << "a folder is no file";
  EXPECT_FALSE(RemoveFile(f + "\\missing"));
  EXPECT_TRUE(RemoveEmptyFolder(f + "\\sub"));
  EXPECT_FALSE(RemoveEmptyFolder(f + "\\sub"));
  EXPECT_TRUE(RemoveFile(f + "\\" + kWideName));
  EXPECT_TRUE(PathExists(f + "\\a.ogg"));
  EXPECT_FALSE(PathExists(f + "\\" + kWideName));
  // Made again with a file inside, so that the tree removal has to go down a level before it can
  // delete f.
  ASSERT_EQ(CreateFolder(f + "\\sub", 0700), kCreated);
  ASSERT_TRUE(ReplaceFileWhole(f + "\\sub\\deep.wav", "z", 1, 0600));
  EXPECT_TRUE(RemoveFolderTree(f));
  EXPECT_FALSE(PathExists(f));
  EXPECT_FALSE(RemoveFolderTree(f)) << "nothing left to remove";
}

TEST(FolderContents, PrivateTempFolderIsNewBelowTheUsersTemp) {
  int error = 0;
  const std::string a = CreatePrivateTempFolder("zarvel-test-", &error);
  const std::string b = CreatePrivateTempFolder("zarvel-test-", &error);
  ASSERT_FALSE(a.empty()) << error;
  ASSERT_FALSE(b.empty()) << error;
  // The same prefix twice must give two folders, as the callers may run side by side.
  EXPECT_NE(a, b);
  // The system's path may end in a backslash, but the cut below leaves none. For "C:\Temp\" the
  // loop leaves "C:\Temp", and "C:\Temp\zarvel-test-x" cut at its last backslash gives the same,
  // so the new folder lies directly in the temp folder and no deeper.
  std::string temp = fs::temp_directory_path().string();
  while (!temp.empty() && temp.back() == '\\') temp.pop_back();
  EXPECT_EQ(a.substr(0, a.rfind('\\')), temp);
  EXPECT_EQ(Native(a).filename().string().rfind("zarvel-test-", 0), 0u);
  EXPECT_TRUE(fs::is_directory(Native(a)));
  EXPECT_TRUE(ListFolder(a).empty());
  EXPECT_TRUE(RemoveFolderTree(a));
  EXPECT_TRUE(RemoveFolderTree(b));
}

TEST(FileReplacement, PiecesReplaceOnCommitAndNothingWithout) {
  ScratchDir dir;
  const std::string path = dir.Path() + "\\" + kWideName;
  ASSERT_TRUE(ReplaceFileWhole(path, "old", 3, 0600));
  {
    // Goes out of scope without Commit, so the bytes written to it are dropped and its temporary
    // file is gone by the listing below.
    FileReplacement dropped(path, 0600);
    EXPECT_TRUE(dropped.Write("never", 5));
  }
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{kWideName});
  FileReplacement replacement(path, 0600);
  // Pieces are appended in order: three times 6 bytes make the 18 read back, well under the limit
  // of 100.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(replacement.Write("piece ", 6));
  EXPECT_TRUE(replacement.Commit());
  std::string read;
  EXPECT_EQ(ReadFileUpTo(path, 100, read), kReadWhole);
  EXPECT_EQ(read, "piece piece piece ");
  EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{kWideName});
  // The constructor has no result to report a missing parent with, so the failure shows in Write,
  // and Commit fails as well.
  FileReplacement nowhere(dir.File("missing\\file"), 0600);
  EXPECT_FALSE(nowhere.Write("x", 1));
  EXPECT_FALSE(nowhere.Commit());
}

TEST(ReadFileUpTo, WholeFilesUpToTheLimitOnly) {
  ScratchDir dir;
  dir.Write("ten", "0123456789");
  fs::create_directory(Native(dir.File("folder")));
  struct Case {
    const char* name;
    // The limit is inclusive: ten bytes pass with a limit of 10. With 9 the file counts as too
    // large, and its first nine bytes are not handed out.
    size_t limit;
    int result;
    const char* text;
  } cases[] = {{"ten", 10, kReadWhole, "0123456789"},
               {"ten", 9, kReadTooLarge, ""},
               {"missing", 10, kReadNothing, ""},
               {"folder", 10, kReadNothing, ""}};
  for (const Case& c : cases) {
    // Must be gone after every call, so that a failed read cannot leave a caller with its earlier
    // text.
    std::string out = "junk";
    EXPECT_EQ(ReadFileUpTo(dir.File(c.name), c.limit, out), c.result) << c.name << " " << c.limit;
    EXPECT_EQ(out, c.text) << c.name << " " << c.limit;
  }
}

TEST(OpenRegularFile, OnlyAPlainFileOpens) {
  ScratchDir dir;
  dir.Write("plain", "abc");
  fs::create_directory(Native(dir.File("folder")));
  // Starts as true, so a successful open has to clear it. The later calls reuse the variable: the
  // folder sets it, and the missing file must clear it again.
  bool notRegular = true;
  std::FILE* f = OpenRegularFile(dir.File("plain"), &notRegular);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(notRegular);
  // One byte larger than the file and zeroed, so the three bytes read are followed by a terminator
  // and buf can be used as a C string.
  char buf[4] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
  std::fclose(f);
  EXPECT_EQ(std::string(buf), "abc");
  EXPECT_EQ(OpenRegularFile(dir.File("folder"), &notRegular), nullptr);
  EXPECT_TRUE(notRegular);
  EXPECT_EQ(OpenRegularFile(dir.File("missing"), &notRegular), nullptr);
  EXPECT_FALSE(notRegular);
}

TEST(MoveToNewName, NeverReplacesWhatIsThere) {
  ScratchDir dir;
  dir.Write("a", "first");
  dir.Write("b", "second");
  dir.Write("taken", "keep");
  EXPECT_EQ(MoveToNewName(dir.File("a"), dir.Path() + "\\" + kWideName), kCreated);
  EXPECT_FALSE(PathExists(dir.File("a")));
  EXPECT_EQ(MoveToNewName(dir.File("b"), dir.File("taken")), kAlreadyThere);
  // A refused move leaves both sides alone: the source keeps its name and the file in the way
  // keeps its contents.
  EXPECT_EQ(dir.Read("b"), "second");
  EXPECT_EQ(dir.Read("taken"), "keep");
  // The destination is free here, so the failure is due to the missing source alone.
  EXPECT_EQ(MoveToNewName(dir.File("missing"), dir.File("c")), kCreateFailed);
}
