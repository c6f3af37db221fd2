/*
 * Runs the platform file functions against a real POSIX file system, each test inside a scratch
 * folder of its own. Most tests set up a starting point, call a function, compare its result code
 * and then look at the disk: contents, permission bits and the full folder listing, where a
 * forgotten temporary file would show. Links, pipes and devices are planted to pin down which
 * functions follow a link and which refuse it. The last test applies the same idea to the profile
 * writer.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "toolkit/scratchdir.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Directory iteration has no defined order, hence the sort. Dot files are included, so a hidden
// temporary file cannot go unnoticed.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which matches none of the modes the tests expect.
unsigned Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(ReplaceFileWhole, ReplacesAllOfTheOldFileAndLeavesNothingElse) {
  ScratchDir dir;
  const std::string path = dir.File("target");
  // The old file is far longer than the new one, so writing over it in place without cutting it
  // off would leave a tail of 'o' behind "new".
  ScratchDir::Write(path, std::string(100000, 'o'));
  ASSERT_TRUE(ReplaceFileWhole(path, "new", 3, 0640));
  EXPECT_EQ(ScratchDir::Read(path), "new");
  EXPECT_EQ(Mode(path), 0640u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"target"});
  // Length zero is a valid replacement and leaves an empty file rather than being refused.
  ASSERT_TRUE(ReplaceFileWhole(path, "", 0, 0600));
  EXPECT_EQ(ScratchDir::Read(path), "");
}

TEST(ReplaceFileWhole, FailuresLeaveTheTargetAndNoTemporaryFile) {
  ScratchDir dir;
  EXPECT_FALSE(ReplaceFileWhole(dir.File("missing/target"), "x", 1, 0600));
  fs::create_directories(dir.File("taken/inner"));  // a folder cannot be replaced by a file
  // The failure comes from the target itself here, not from a missing parent, so a temporary file
  // may already have been written and has to be cleaned up. The listing below would show it next
  // to "taken".
  EXPECT_FALSE(ReplaceFileWhole(dir.File("taken"), "x", 1, 0600));
  EXPECT_TRUE(fs::is_directory(dir.File("taken/inner")));
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(CreateFileWhole(dir.File("missing/target"), "x", 1, 0600), kCreateFailed);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"taken"});
}

TEST(CreateFileWhole, KeepsWhatIsThere) {
  ScratchDir dir;
  const std::string path = dir.File("key");
  EXPECT_EQ(CreateFileWhole(path, "first", 5, 0600), kCreated);
  // An existing file is reported apart from a real failure, so a caller can go on to use what is
  // there. Neither its contents nor its mode changes.
  EXPECT_EQ(CreateFileWhole(path, "second", 6, 0600), kAlreadyThere);
  EXPECT_EQ(ScratchDir::Read(path), "first");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"key"});
}

TEST(MoveToNewName, NeverReplacesNorWritesThroughWhatIsThere) {
  ScratchDir dir;
  ScratchDir::Write(dir.File("victim"), "precious");
  // Each plant puts something at the destination name before the move. The lambdas capture
  // nothing, as conversion to a plain function pointer requires, so the scratch folder is passed
  // in.
  const struct {
    const char* what;
    void (*plant)(const ScratchDir& dir, const std::string& at);
    int result;
  } cases[] = {
      {"nothing", [](const ScratchDir&, const std::string&) {}, kCreated},
      {"a file", [](const ScratchDir&, const std::string& at) { ScratchDir::Write(at, "old"); }, kAlreadyThere},
      {"a link", [](const ScratchDir& d, const std::string& at) { fs::create_symlink(d.File("victim"), at); }, kAlreadyThere},
      {"a dangling link", [](const ScratchDir& d, const std::string& at) { fs::create_symlink(d.File("new"), at); },
       kAlreadyThere},
      {"a folder", [](const ScratchDir&, const std::string& at) { fs::create_directory(at); }, kAlreadyThere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string from = dir.File("from"), to = dir.File("to");
    // Written anew in every round, because the successful move takes it away.
    ScratchDir::Write(from, "moved");
    c.plant(dir, to);
    EXPECT_EQ(MoveToNewName(from, to), c.result);
    EXPECT_EQ(ScratchDir::Read(dir.File("victim")), "precious");
    // The dangling link points at "new". A check that follows links would take the destination for
    // free, and writing through the link would create this file.
    EXPECT_FALSE(fs::exists(dir.File("new")));
    if (c.result == kCreated) {
      EXPECT_EQ(ScratchDir::Read(to), "moved");
      EXPECT_FALSE(fs::exists(from));
    } else {
      EXPECT_EQ(ScratchDir::Read(from), "moved");
    }
    // Clears the destination for the next round. For a link this removes the link and not its
    // target, and it is no error if nothing is there.
    fs::remove_all(to);
  }
}

TEST(OpenRegularFile, RefusesPipesDevicesAndFoldersAtOnce) {
  ScratchDir dir;
  ScratchDir::Write(dir.File("file"), "abc");
  // An ordinary open of a pipe for reading blocks until a writer appears, and there is none here,
  // so such an open would hang the test.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  fs::create_directory(dir.File("folder"));
  fs::create_symlink(dir.File("file"), dir.File("link"));
  // A device reached through a link: what counts is the file at the end of the link, which is also
  // why "link" to a regular file opens.
  fs::create_symlink("/dev/zero", dir.File("device"));
  const struct {
    const char* name;
    bool opens, notRegular;
  } cases[] = {{"file", true, false}, {"link", true, false}, {"missing", false, false},
               {"pipe", false, true}, {"folder", false, true}, {"device", false, true}};
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the function has to set it in every case,
    // including success and a missing file.
    bool notRegular = !c.notRegular;
    std::FILE* f = OpenRegularFile(dir.File(c.name), &notRegular);
    EXPECT_EQ(f != nullptr, c.opens) << c.name;
    EXPECT_EQ(notRegular, c.notRegular) << c.name;
    if (!f) continue;
    char buf[8];
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u) << c.name;
    std::fclose(f);
  }
}

TEST(ReadFileExactly, OnlyARegularFileOfTheSizeAsked) {
  ScratchDir dir;
  ScratchDir::Write(dir.File("four"), "abcd");
  ScratchDir::Write(dir.File("five"), "abcde");
  fs::create_directory(dir.File("folder"));
  fs::create_symlink(dir.File("four"), dir.File("link"));
  struct Case {
    const char* name;
    // 1 means read, 0 means there is no such file, and -1 means something is there but is not a
    // regular file of exactly this size. Unlike OpenRegularFile, this function refuses a link even
    // when its target would fit.
    int result;
  } cases[] = {{"four", 1}, {"missing", 0}, {"five", -1}, {"folder", -1}, {"link", -1}};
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
  ScratchDir::Write(dir.File("file"), "x");
  fs::create_directory(dir.File("there"));
  struct Case {
    const char* path;
    int single;    // CreateFolder
    bool nested;   // CreateFolderWithParents
  } cases[] = {
      {"new", kCreated, true},
      {"there", kAlreadyThere, true},
      {"file", kCreateFailed, false},
      {"a/b/c", kCreateFailed, true},
      {"file/sub", kCreateFailed, false},
      {"", kCreateFailed, false},
  };
  for (const Case& c : cases) {
    // The empty path is passed on as it is. Joined to the scratch folder it would name that
    // folder, which exists.
    const std::string path = c.path[0] ? dir.File(c.path) : "";
    EXPECT_EQ(CreateFolder(path, 0777), c.single) << c.path;
    // Runs after CreateFolder on the same path, so for "new" and "there" the folder already
    // exists, and that counts as success. For "a/b/c" the single call fails for want of "a/b", and
    // this one makes all three levels.
    EXPECT_EQ(CreateFolderWithParents(path, 0700), c.nested) << c.path;
    EXPECT_EQ(fs::is_directory(path), c.nested) << c.path;
  }
  // The folders made on the way get the requested mode too, not just the last one.
  EXPECT_EQ(Mode(dir.File("a/b")), 0700u);
  // Doubled and trailing slashes add no empty path parts: "d//e/" makes d and d/e.
  EXPECT_TRUE(CreateFolderWithParents(dir.File("d//e/"), 0700));
  EXPECT_TRUE(fs::is_directory(dir.File("d/e")));
}

TEST(FolderContents, ListedAndRemoved) {
  ScratchDir dir;
  fs::create_directory(dir.File("f"));
  ScratchDir::Write(dir.File("f/a.ogg"), "x");
  ScratchDir::Write(dir.File("f/.hidden"), "y");
  fs::create_directory(dir.File("f/sub"));
  fs::create_symlink(dir.File("f/a.ogg"), dir.File("f/link"));
  std::vector<std::string> listed = ListFolder(dir.File("f"));
  std::sort(listed.begin(), listed.end());
  // The names come without their folder and include hidden files, links and subfolders. The dot
  // sorts before the letters.
  EXPECT_EQ(listed, (std::vector<std::string>{".hidden", "a.ogg", "link", "sub"}));
  EXPECT_TRUE(ListFolder(dir.File("missing")).empty());
  EXPECT_TRUE(ListFolder(dir.File("f/a.ogg")).empty()) << "a file is no folder";

  EXPECT_FALSE(RemoveEmptyFolder(dir.File("f"))) << "not empty";
  EXPECT_TRUE(RemoveFile(dir.File("f/link")));
  EXPECT_TRUE(fs::exists(dir.File("f/a.ogg"))) << "the link went, not its target";
  EXPECT_FALSE(RemoveFile(dir.File("f/sub"))) << "a folder is no file";
  EXPECT_FALSE(RemoveFile(dir.File("f/missing")));
  EXPECT_TRUE(RemoveEmptyFolder(dir.File("f/sub")));
  EXPECT_FALSE(RemoveEmptyFolder(dir.File("f/sub")));
  for (const char* name : {"f/a.ogg", "f/.hidden"}) EXPECT_TRUE(RemoveFile(dir.File(name)));
  EXPECT_TRUE(RemoveEmptyFolder(dir.File("f")));
  EXPECT_FALSE(fs::exists(dir.File("f")));
}

// A private scratch folder is made with mode 0700 below TMPDIR, and removing a
// tree takes everything in it but never follows a link out of it.
TEST(FolderContents, PrivateTempFolderAndTreeRemoval) {
  ScratchDir dir;
  ScratchDir::Write(dir.File("outside"), "keep me");
  const char* saved = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string savedValue = saved ? saved : "";
  ::setenv("TMPDIR", dir.File("").c_str(), 1);
  int error = 0;
  const std::string made = CreatePrivateTempFolder("zarvel-test-", &error);
  // Restored before the first ASSERT, which would leave the test and let the changed TMPDIR reach
  // later tests.
  if (saved) ::setenv("TMPDIR", savedValue.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_FALSE(made.empty()) << error;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(made.rfind(dir.File(""), 0), 0u) << made << " is not below TMPDIR";
  EXPECT_EQ(fs::path(made).filename().string().rfind("zarvel-test-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  fs::create_directories(made + "/a/b");
  ScratchDir::Write(made + "/a/b/c.ogg", "x");
  fs::create_symlink(dir.File("outside"), made + "/a/link");
  // This link leads back to the scratch folder that contains the tree. A removal that followed it
  // would delete "outside" as well.
  fs::create_directory_symlink(dir.File(""), made + "/up");
  EXPECT_TRUE(PathExists(made + "/a/link"));
  EXPECT_TRUE(RemoveFolderTree(made));
  EXPECT_FALSE(PathExists(made));
  EXPECT_TRUE(PathExists(dir.File("outside"))) << "a link's target stays";
  EXPECT_FALSE(RemoveFolderTree(made)) << "nothing left to remove";

  ::setenv("TMPDIR", dir.File("missing/").c_str(), 1);
  // A missing TMPDIR is not created: the result is empty and the reason arrives through the error
  // argument.
  EXPECT_TRUE(CreatePrivateTempFolder("zarvel-test-", &error).empty());
  EXPECT_EQ(error, ENOENT);
  if (saved) ::setenv("TMPDIR", savedValue.c_str(), 1); else ::unsetenv("TMPDIR");
}

// Whatever lies under a name beside the target that an earlier writer might
// have used for its temporary file, the write goes through and touches only
// the target.
TEST(Profile, WritesThroughWhateverLiesBesideTheFile) {
  struct Case {
    const char* what;
    void (*plant)(const ScratchDir& dir, const std::string& name);
  } cases[] = {
      {"a leftover file", [](const ScratchDir&, const std::string& name) { ScratchDir::Write(name, "half a fi"); }},
      {"a folder", [](const ScratchDir&, const std::string& name) { fs::create_directory(name); }},
      {"a link to another file",
       [](const ScratchDir& dir, const std::string& name) { fs::create_symlink(dir.File("other"), name); }},
  };
  for (const Case& c : cases) {
    // A fresh folder for every case, so nothing planted earlier is left beside the file.
    ScratchDir dir;
    const std::string ini = dir.File("zarvel.ini");
    ScratchDir::Write(ini, "[audioconfig]\nmode=1\n");
    ScratchDir::Write(dir.File("other"), "not yours");
    c.plant(dir, ini + ".tmp");
    EXPECT_TRUE(WriteProfileString("audioconfig", "mode", "2", ini.c_str())) << c.what;
    // The default of 0 differs from the old value 1 and the new value 2, so a lost key and a stale
    // one can be told apart.
    EXPECT_EQ(GetProfileInt("audioconfig", "mode", 0, ini.c_str()), 2) << c.what;
    // symlink_status does not follow links, so this fails if the planted link itself was moved
    // onto the ini name.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ini))) << c.what;
    EXPECT_EQ(ScratchDir::Read(dir.File("other")), "not yours") << c.what;
  }
}
