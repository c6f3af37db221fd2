#include "platform/secret.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {
constexpr char kMark[] = "zvdpapi1:";
constexpr size_t kMarkLength = sizeof kMark - 1;
}  // namespace

TEST(Secret, ProtectedTextRoundTripsForTheCurrentUser) {
  const std::string texts[] = {"hunter2", "", "p\xc3\xa4ss w\xc3\xb6rd with spaces & <marks> %41"};
  for (const std::string& text : texts) {
    std::string stored;
    ASSERT_TRUE(ProtectForCurrentUser(text, stored));
    EXPECT_TRUE(IsProtectedText(stored));
    EXPECT_EQ(stored.rfind(kMark, 0), 0u);
    if (!text.empty()) {
      EXPECT_EQ(stored.find(text), std::string::npos);
    }
    std::string plain = "garbage";
    EXPECT_EQ(UnprotectForCurrentUser(stored, plain), kUnprotectOk);
    EXPECT_EQ(plain, text);
  }
}

TEST(Secret, DamagedValuesReadAsEmpty) {
  std::string stored;
  ASSERT_TRUE(ProtectForCurrentUser("correct horse", stored));
  // The sealed form ends with the cipher text and then its signature; a
  // letter changed in either must be noticed.
  auto flipped = [&](size_t fromEnd) {
    std::string altered = stored;
    char& c = altered[altered.size() - fromEnd];
    c = c == 'A' ? 'B' : 'A';
    return altered;
  };
  const std::string cases[] = {
      flipped(8),
      flipped(40),
      stored.substr(0, stored.size() - 8),
      stored.substr(0, kMarkLength + 3) + "!" + stored.substr(kMarkLength + 4),
      kMark,
      kMark + stored.substr(kMarkLength, 16),
      // The Linux build's forms: under a key file this system has not got,
      // and in a desktop keyring.
      "zvsec1:q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJ",
      "zvss1:",
  };
  for (const std::string& bad : cases) {
    std::string plain = "garbage";
    EXPECT_EQ(UnprotectForCurrentUser(bad, plain), kUnprotectRejected) << bad;
    EXPECT_EQ(plain, "") << bad;
  }
}

TEST(Secret, PlainValuesFromOlderFilesAreReadAsTheyAre) {
  for (const std::string old : {"hunter2", "", "zvdpapi1", "ZVDPAPI1:abc", "zvsec1"}) {
    std::string plain;
    EXPECT_EQ(UnprotectForCurrentUser(old, plain), kUnprotectPlain) << old;
    EXPECT_EQ(plain, old);
  }
}
