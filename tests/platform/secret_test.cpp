/*
 * Checks that text sealed by ProtectText opens again with UnprotectText, and that altered or
 * foreign values do not. Both work on a folder holding the key file, zarvel.key, which the first
 * ProtectText creates and later calls reuse. UnprotectText tells three outcomes apart: opened,
 * rejected, and plain text that was never sealed.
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
    // An empty text is found in every string, so the check that the text is hidden makes sense
    // only for the others.
    if (!text.empty()) {
      EXPECT_EQ(stored.find(text), std::string::npos);
    }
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
  // The key must be the only entry; a temporary file left from writing it would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Secret, TamperedValuesReadAsEmpty) {
  ScratchDir dir;
  std::string stored;
  ASSERT_TRUE(ProtectText(dir.Path(), "correct horse", stored));
  // 7 is the length of the prefix "zvsec1:", so this is the middle of the part behind it.
  const size_t mid = 7 + (stored.size() - 7) / 2;
  std::string flipped = stored;
  // The replacement always differs from the character it replaces, so the value really changes.
  flipped[mid] = flipped[mid] == 'A' ? 'B' : 'A';
  // Every row still begins with the full prefix. That is why the expected result is a rejection
  // and not plain text.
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
    // A rejected value clears the output, so the caller cannot go on with what was in it before.
    EXPECT_EQ(plain, "") << bad;
  }
  // Sealed under another user's key: rejected as well.
  ScratchDir other;
  std::string plain = "garbage";
  EXPECT_EQ(UnprotectText(other.Path(), stored, plain), kUnprotectRejected);
  EXPECT_EQ(plain, "");
  EXPECT_FALSE(std::filesystem::exists(other.File("zarvel.key")));  // reading never makes a key
  // This key has the right size but other contents, so the rejection now comes from the key not
  // matching, where before there was none.
  ScratchDir::Write(other.File("zarvel.key"), std::string(32, 'k'));
  EXPECT_EQ(UnprotectText(other.Path(), stored, plain), kUnprotectRejected);
  // A key file of the wrong size is not used, nor replaced.
  ScratchDir::Write(other.File("zarvel.key"), "short");
  std::string sealed = "unchanged";
  EXPECT_FALSE(ProtectText(other.Path(), "x", sealed));
  EXPECT_EQ(sealed, "unchanged");
  EXPECT_EQ(ScratchDir::Read(other.File("zarvel.key")), "short");
}

TEST(Secret, PlainValuesFromOlderFilesAreReadAsTheyAre) {
  ScratchDir dir;
  // Only the exact prefix marks a sealed value: "zvsec1" lacks the colon and "ZVSEC1:abc" has the
  // wrong case, so both come back unchanged as plain text.
  for (const std::string old : {"hunter2", "", "zvsec1", "ZVSEC1:abc"}) {
    std::string plain;
    EXPECT_EQ(UnprotectText(dir.Path(), old, plain), kUnprotectPlain) << old;
    EXPECT_EQ(plain, old);
  }
}
