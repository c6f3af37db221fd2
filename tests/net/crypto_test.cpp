/*
 * Checks SHA-1, the password digest built on it, and a 32-byte random pool, by comparing hex text
 * with fixed digests or with digests rebuilt step by step. The pool tests set a known pool, draw
 * from it or stir something in, then read it back to see how it moved on. Since the pool is shared
 * by the whole process, their fixture puts the former contents back after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/passworddigest.h"
#include "net/random.h"
#include "net/sha1.h"

using namespace net;

namespace {

// Writes the high nibble first, two characters per byte, so 0xD2 becomes "d2". Lengths passed to
// substr on such text therefore count twice the bytes: 32 characters stand for 16 bytes.
std::string Hex(const unsigned char* p, int n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string Sha1Hex(const void* data, size_t n) {
  Sha1 sha;
  sha.Add(data, n);
  unsigned char out[20];
  sha.Result(out);
  return Hex(out, 20);
}

}  // namespace

TEST(Sha1, PublishedVectors) {
  struct Case {
    std::string message;
    int repeat;
    const char* digest;
  } cases[] = {
      {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Case& c : cases) {
    Sha1 sha;
    // The million letters go in one byte at a time, so this case also shows that the digest does
    // not depend on how the input is split. The empty message still makes one Add call, with
    // length 0.
    for (int i = 0; i < c.repeat; ++i) sha.Add(c.message.data(), c.message.size());
    unsigned char out[20];
    sha.Result(out);
    EXPECT_EQ(Hex(out, 20), c.digest) << c.message.substr(0, 8);
  }
}

TEST(Sha1, ResultStartsAfresh) {
  Sha1 sha;
  unsigned char out[20];
  sha.Add("abc", 3);
  sha.Result(out);
  EXPECT_EQ(Hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // With nothing added since the last Result, the digest must be that of the empty message.
  sha.Result(out);
  EXPECT_EQ(Hex(out, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Expected digests computed independently with Python's hashlib:
// sha1(sha1(b"user:password").digest() + challenge).
TEST(PasswordDigest, ChallengeResponse) {
  const unsigned char challenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The second user name contains a colon itself and its password is empty, so the inner hash
  // covers "anonymous:zed:" with the separator still written.
  struct Case {
    const char* user;
    const char* password;
    const char* digest;
  } cases[] = {
      {"bob", "secret", "ee8e67b65fded1ec8247f00cde593237a49c00bb"},
      {"anonymous:zed", "", "6009e4ed7a4ffe060ac07ac1c317c98c09854d84"},
  };
  for (const Case& c : cases) {
    unsigned char out[20];
    PasswordDigest(c.user, c.password, challenge, out);
    EXPECT_EQ(Hex(out, 20), c.digest) << c.user;
  }
  unsigned char a[20], b[20];
  // Differs from the first challenge in the last byte only, which must be enough to change the
  // response.
  const unsigned char other[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  PasswordDigest("bob", "secret", challenge, a);
  PasswordDigest("bob", "secret", other, b);
  EXPECT_NE(Hex(a, 20), Hex(b, 20));
}

class RandomPool : public ::testing::Test {
 protected:
  void SetUp() override { GetRandomPool(m_saved); }
  void TearDown() override { SetRandomPool(m_saved); }
  static std::string PoolHex() {
    unsigned char p[32];
    GetRandomPool(p);
    return Hex(p, 32);
  }
  unsigned char m_saved[32];
};

TEST_F(RandomPool, FirstDrawHashesTheZeroPoolAndAdvancesByteZero) {
  const unsigned char zero[32] = {};
  SetRandomPool(zero);
  unsigned char out[16];
  RandomBytes(out, 16);
  EXPECT_EQ(Hex(out, 16), Sha1Hex(zero, 32).substr(0, 32));
  // The zero pool is hashed before it is advanced, and one advance turns byte 0 into 1.
  unsigned char expect[32] = {1};
  EXPECT_EQ(PoolHex(), Hex(expect, 32));
}

TEST_F(RandomPool, AdvanceCarriesUpToTheFirstFormerZero) {
  // An advance adds one to each byte in turn and stops after a byte that was zero beforehand. In
  // {5, 7, 0, 9} the 5, 7 and 0 go up and the 9 stays. A 255 wraps to 0 but was not zero before,
  // so the advance goes on to the next byte.
  struct Case {
    std::initializer_list<int> before, after;
  } cases[] = {
      {{5, 7, 0, 9}, {6, 8, 1, 9}},
      {{0, 7}, {1, 7}},
      {{255, 255, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    unsigned char pool[32] = {}, expect[32] = {};
    int i = 0;
    for (int v : c.before) pool[i++] = static_cast<unsigned char>(v);
    i = 0;
    for (int v : c.after) expect[i++] = static_cast<unsigned char>(v);
    SetRandomPool(pool);
    const std::string digest = Sha1Hex(pool, 32);
    const uint32_t r = RandomInt();
    EXPECT_EQ(PoolHex(), Hex(expect, 32));
    // RandomInt takes the first four digest bytes with the lowest byte first, so the value is
    // split the same way here before it is compared.
    unsigned char le[4] = {static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8),
                           static_cast<unsigned char>(r >> 16), static_cast<unsigned char>(r >> 24)};
    EXPECT_EQ(Hex(le, 4), digest.substr(0, 8));
  }
  // A pool of all 0xFF bytes wraps every byte and stops after byte 31.
  unsigned char full[32];
  std::memset(full, 0xFF, 32);
  SetRandomPool(full);
  RandomInt();
  unsigned char zero[32] = {};
  EXPECT_EQ(PoolHex(), Hex(zero, 32));
}

TEST_F(RandomPool, LongDrawsUseOneDigestPerTwentyBytes) {
  // From a zero pool the draws see the pools {0}, {1}, {2,1} and leave {3,2,1}.
  const unsigned char zero[32] = {};
  unsigned char p1[32] = {1}, p2[32] = {2, 1}, p3[32] = {3, 2, 1};
  SetRandomPool(zero);
  // 45 bytes need three digests, used as 20 + 20 + 5 bytes. The unused 15 bytes of the third are
  // dropped, not kept for the next draw.
  const std::string expected = Sha1Hex(zero, 32) + Sha1Hex(p1, 32) + Sha1Hex(p2, 32);
  unsigned char out[45];
  RandomBytes(out, 45);
  EXPECT_EQ(Hex(out, 45), expected.substr(0, 90));
  EXPECT_EQ(PoolHex(), Hex(p3, 32));
  // Sixteen bytes take one digest and one advance.
  RandomBytes(out, 16);
  EXPECT_EQ(Hex(out, 16), Sha1Hex(p3, 32).substr(0, 32));
  unsigned char p4[32] = {4, 3, 2, 1};
  EXPECT_EQ(PoolHex(), Hex(p4, 32));
}

TEST_F(RandomPool, AddEntropyKeepsTwelveBytesOfThePoolHash) {
  unsigned char pool[32];
  for (int i = 0; i < 32; ++i) pool[i] = static_cast<unsigned char>(i);
  SetRandomPool(pool);
  AddEntropy("seed", 4);
  // The new pool is 12 bytes of the old pool's hash followed by the 20-byte hash of the added
  // data, 32 in all.
  EXPECT_EQ(PoolHex(), Sha1Hex(pool, 32).substr(0, 24) + Sha1Hex("seed", 4));
}

TEST_F(RandomPool, StartupEntropyDiffersEvenWithTheSameClocks) {
  // Two clients started in the same millisecond and second must still name
  // their intervals differently; the operating system's bytes see to that.
  const unsigned char zero[32] = {};
  SetRandomPool(zero);
  AddStartupEntropy(1234, 1700000000);
  const std::string first = PoolHex();
  SetRandomPool(zero);
  AddStartupEntropy(1234, 1700000000);
  EXPECT_NE(PoolHex(), first);

  // The clocks go in first, as two 4-byte little-endian words.
  SetRandomPool(zero);
  // 1234 is 0x04D2 and 1700000000 is 0x6553F100, both stored lowest byte first.
  const unsigned char tick[4] = {0xD2, 0x04, 0, 0};
  const unsigned char secs[4] = {0x00, 0xF1, 0x53, 0x65};
  AddEntropy(tick, 4);
  AddEntropy(secs, 4);
  unsigned char afterClocks[32];
  GetRandomPool(afterClocks);
  // What follows is one more AddEntropy over 32 unknown bytes: the first 12
  // pool bytes are then the hash of the pool after the clocks.
  SetRandomPool(zero);
  AddStartupEntropy(1234, 1700000000);
  // Only the first 24 digits can be predicted, since the other 20 pool bytes are a hash of the
  // unknown bytes.
  EXPECT_EQ(PoolHex().substr(0, 24), Sha1Hex(afterClocks, 32).substr(0, 24));
}
