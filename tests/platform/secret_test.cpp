/*
 * Seals texts under a key file kept in a given folder and opens them again, checking the result
 * code together with the text that comes out. ProtectText makes the key file when the folder has
 * none that can serve, and later calls on that folder share it. UnprotectText then meets altered
 * values, unusable or exposed keys and unmarked text, and has a separate code for each. The tests
 * work in scratch folders, so each one starts without a key.
 */
#include "platform/secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "toolkit/scratchdir.h"

using namespace platform;

TEST(Secret, ProtectedTextRoundTripsUnderAPrivateKeyFile) {
  ScratchDir dir;
  const std::string texts[] = {"hunter2", "", "p\xc3\xa4ss w\xc3\xb6rd with spaces & <marks> %41"};
  std::string previous;
  for (const std::string& text : texts) {
    std::string stored;
    ASSERT_TRUE(ProtectText(dir.Path(), text, stored));
    EXPECT_TRUE(IsProtectedText(stored));
    EXPECT_EQ(stored.rfind("zvsec1:", 0), 0u);
    // An empty text is found at position 0 of any string, so the search would fail for it without
    // meaning anything.
    if (!text.empty()) {
      EXPECT_EQ(stored.find(text), std::string::npos);
    }
    // Filled beforehand so that a call which leaves the output alone is noticed, above all when
    // the expected text is empty.
    std::string plain = "garbage";
    EXPECT_EQ(UnprotectText(dir.Path(), stored, plain), kUnprotectOk);
    EXPECT_EQ(plain, text);
    // The earlier value still opens: the key was made once and kept.
    if (!previous.empty()) {
      EXPECT_EQ(UnprotectText(dir.Path(), previous, plain), kUnprotectOk);
    }
    previous = stored;
  }
  std::string a, b;
  ProtectText(dir.Path(), "same", a);
  ProtectText(dir.Path(), "same", b);
  EXPECT_NE(a, b);  // a fresh nonce each time

  struct stat st;
  ASSERT_EQ(stat(dir.File("zarvel.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // The key is the folder's one entry: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Secret, TamperedValuesReadAsEmpty) {
  ScratchDir dir;
  std::string stored;
  ASSERT_TRUE(ProtectText(dir.Path(), "correct horse", stored));
  // Skips the 7 characters of "zvsec1:" and lands halfway into the rest; a stored text of 67
  // characters gives 7 + 30 = 37.
  const size_t mid = 7 + (stored.size() - 7) / 2;
  std::string flipped = stored;
  // Picks a letter that differs from the one there, so the value is sure to change.
  flipped[mid] = flipped[mid] == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      flipped,
      stored.substr(0, stored.size() - 4),
      stored + "AAAA",
      stored.substr(0, 10) + "!" + stored.substr(11),
      "zvsec1:",
      "zvsec1:" + stored.substr(7, 16),
  };
  for (const std::string& bad : cases) {
    std::string plain = "garbage";
    EXPECT_EQ(UnprotectText(dir.Path(), bad, plain), kUnprotectRejected) << bad;
    EXPECT_EQ(plain, "") << bad;
  }
  // Sealed under another key: rejected as well.
  ScratchDir other;
  std::string plain = "garbage";
  ScratchDir::Write(other.File("zarvel.key"), std::string(32, 'k'));
  // The planted key has to pass as usable, with 32 bytes and private permissions; otherwise the
  // result would speak of the key and not of the value.
  ASSERT_EQ(chmod(other.File("zarvel.key").c_str(), 0600), 0);
  EXPECT_EQ(UnprotectText(other.Path(), stored, plain), kUnprotectRejected);
  EXPECT_EQ(plain, "");
}

// A key file that cannot serve is never used as it is, and "Remember
// password" keeps working: opening says the key was lost, and the next
// protection makes a new private key in its place.
TEST(Secret, AnUnusableKeyFileIsReportedAndRenewed) {
  struct Case {
    const char* what;
    // The lambdas below capture nothing, which lets them convert to this plain function pointer.
    void (*plant)(const ScratchDir& dir, const std::string& key);
  } cases[] = {
      {"missing", [](const ScratchDir&, const std::string&) {}},
      {"cut short", [](const ScratchDir&, const std::string& key) { ScratchDir::Write(key, "short"); }},
      {"empty", [](const ScratchDir&, const std::string& key) { ScratchDir::Write(key, ""); }},
      {"a byte too long", [](const ScratchDir&, const std::string& key) { ScratchDir::Write(key, std::string(33, 'k')); }},
      {"a link to a key elsewhere",
       [](const ScratchDir& dir, const std::string& key) {
         ScratchDir::Write(dir.File("elsewhere"), std::string(32, 'k'));
         std::filesystem::create_symlink(dir.File("elsewhere"), key);
       }},
  };
  for (const Case& c : cases) {
    // Sealed in one folder and opened in the other, so the value itself is sound and only the key
    // in dir is at fault.
    ScratchDir sealer, dir;
    std::string stored;
    ASSERT_TRUE(ProtectText(sealer.Path(), "correct horse", stored));
    const std::string key = dir.File("zarvel.key");
    c.plant(dir, key);
    // symlink_status looks at the link itself, not its target. A planted regular file is made
    // private so that its length alone disqualifies it; a link is left out because chmod would
    // change the file it points to.
    if (std::filesystem::exists(std::filesystem::symlink_status(key)) && !std::filesystem::is_symlink(key))
      chmod(key.c_str(), 0600);
    std::string plain = "garbage";
    EXPECT_EQ(UnprotectText(dir.Path(), stored, plain), kUnprotectKeyLost) << c.what;
    EXPECT_EQ(plain, "") << c.what;
    std::string sealed;
    ASSERT_TRUE(ProtectText(dir.Path(), "battery staple", sealed)) << c.what;
    EXPECT_EQ(UnprotectText(dir.Path(), sealed, plain), kUnprotectOk) << c.what;
    EXPECT_EQ(plain, "battery staple") << c.what;
    struct stat st;
    // lstat, since stat would follow a remaining link and report the regular file behind it.
    ASSERT_EQ(lstat(key.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    EXPECT_EQ(st.st_size, 32) << c.what;
    if (std::filesystem::exists(dir.File("elsewhere"))) {
      EXPECT_EQ(ScratchDir::Read(dir.File("elsewhere")), std::string(32, 'k')) << "a link is replaced, not written through";
    }
  }
}

// A key others may read or change is refused: what it sealed may have been
// opened by them. It is replaced by a new private key at once, so the old
// value no longer opens and the user is asked again.
TEST(Secret, AKeyFileOthersCouldReadIsRefusedAndReplaced) {
  // Read for group and others, then read for either one, then write for either one: a single extra
  // bit is enough for refusal.
  for (const unsigned mode : {0644u, 0640u, 0604u, 0620u, 0602u}) {
    ScratchDir dir;
    std::string stored;
    ASSERT_TRUE(ProtectText(dir.Path(), "correct horse", stored));
    const std::string key = dir.File("zarvel.key");
    // Kept to show that the key's bytes are new, not just its permissions.
    const std::string oldKey = ScratchDir::Read(key);
    ASSERT_EQ(chmod(key.c_str(), mode), 0);
    std::string plain = "garbage";
    EXPECT_EQ(UnprotectText(dir.Path(), stored, plain), kUnprotectKeyExposed) << std::oct << mode;
    EXPECT_EQ(plain, "") << std::oct << mode;
    struct stat st;
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << mode;
    EXPECT_EQ(st.st_size, 32);
    EXPECT_NE(ScratchDir::Read(key), oldKey) << std::oct << mode;
    // The same value gets a different answer now: the first attempt put a private key in place, so
    // the key is accepted and the value fails under it.
    EXPECT_EQ(UnprotectText(dir.Path(), stored, plain), kUnprotectRejected) << "sealed under the refused key";
    std::string sealed;
    ASSERT_TRUE(ProtectText(dir.Path(), "battery staple", sealed));
    EXPECT_EQ(UnprotectText(dir.Path(), sealed, plain), kUnprotectOk);
  }
}

TEST(Secret, PlainValuesFromOlderFilesAreReadAsTheyAre) {
  ScratchDir dir;
  // The mark must match exactly: "zvsec1" lacks the colon and "ZVSEC1:abc" differs in case, so
  // both count as plain text.
  for (const std::string old : {"hunter2", "", "zvsec1", "ZVSEC1:abc"}) {
    std::string plain;
    EXPECT_EQ(UnprotectText(dir.Path(), old, plain), kUnprotectPlain) << old;
    EXPECT_EQ(plain, old);
  }
}
