/*
 * Checks the conversion between float samples and signed little-endian PCM of 16, 24 and 32 bits,
 * for single channels and for interleaved stereo. The tables fix scaling, rounding and clipping,
 * and the stereo test then sends raw bytes to float and back.
 */
#include "platform/pcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using platform::FloatToPcm;
using platform::FloatToStereoPcm;
using platform::PcmToFloat;
using platform::StereoPcmToFloat;

// Builds the expected bytes, lowest first. The value is shifted as unsigned, so a negative one
// keeps its two's complement bits: -1 at 24 bits gives ff ff ff.
std::vector<unsigned char> Bytes(int64_t v, int bits) {
  std::vector<unsigned char> b(static_cast<size_t>(bits / 8));
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
  return b;
}

struct ToFloat {
  int bits;
  int64_t sample;
  double expected;
};

TEST(PcmToFloat, ScalesEachWidthBySignedRange) {
  // At 16 and 24 bits negative samples are divided by one more than positive ones, so both ends
  // reach exactly 1 in size: -32768 / 32768 is -1 and 32767 / 32767 is 1. At 32 bits the expected
  // divisor is 2147483648 on both sides.
  const ToFloat cases[] = {
      {16, -32768, -1.0},        {16, 32767, 1.0},          {16, 0, 0.0},          {16, -16384, -0.5},
      {16, 1, 1.0 / 32767},      {24, -8388608, -1.0},      {24, 8388607, 1.0},    {24, -1, -1.0 / 8388608},
      {24, 4194304, 4194304.0 / 8388607},                   {32, INT32_MIN, -1.0}, {32, INT32_MAX, 2147483647.0 / 2147483648.0},
      {32, 1 << 30, 0.5},
  };
  for (const ToFloat& c : cases) {
    const std::vector<unsigned char> raw = Bytes(c.sample, c.bits);
    float out = 99.0f;
    PcmToFloat(raw.data(), c.bits, 1, &out, 1);
    EXPECT_FLOAT_EQ(out, static_cast<float>(c.expected)) << c.bits << " bits, sample " << c.sample;
  }
}

struct ToPcm {
  int bits;
  float x;
  int64_t expected;
};

TEST(FloatToPcm, RoundsHalfAwayFromZeroAndClips) {
  // Times 32767, 0.5 is 16383.5, which rounds away from zero to 16384. Values beyond the range
  // stop at its ends, and NAN becomes silence.
  const ToPcm cases[] = {
      {16, -1.0f, -32768},      {16, 1.0f, 32767},        {16, 1.5f, 32767},        {16, -1.5f, -32768},
      {16, -0.5f, -16384},      {16, 0.5f, 16384},        {16, 0.0f, 0},            {16, -1.0f / 32768, -1},
      {16, NAN, 0},             {24, -1.0f, -8388608},    {24, 1.0f, 8388607},      {24, 2.0f, 8388607},
      {24, -0.5f, -4194304},    {24, 0.25f, 2097152},     {32, -1.0f, INT32_MIN},   {32, 1.0f, INT32_MAX},
      {32, 0.5f, 1 << 30},      {32, -0.5f, -(1 << 30)},  {32, -3.0f, INT32_MIN},
  };
  for (const ToPcm& c : cases) {
    // The buffer is always four bytes, so at 16 and 24 bits the bytes left over act as guards.
    std::vector<unsigned char> raw(4, 0xee);
    FloatToPcm(&c.x, raw.data(), c.bits, 1, 1);
    EXPECT_EQ(std::vector<unsigned char>(raw.begin(), raw.begin() + c.bits / 8), Bytes(c.expected, c.bits))
        << c.bits << " bits, x " << c.x;
    // A sample never spills past its own bytes.
    for (size_t i = static_cast<size_t>(c.bits / 8); i < raw.size(); ++i) EXPECT_EQ(raw[i], 0xee);
  }
}

TEST(StereoPcm, SplitsChannelsAndBuildsTheSameBytesBack) {
  for (int bits : {16, 24, 32}) {
    const int frames = 5, bytes = bits / 8;
    std::vector<unsigned char> raw(static_cast<size_t>(frames * 2 * bytes));
    // As 37 is odd, the bytes do not repeat within 256 steps, and swapped channels or frames
    // cannot go unnoticed.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i * 37 + 11);
    std::vector<float> left(frames), right(frames);
    StereoPcmToFloat(raw.data(), bits, frames, left.data(), right.data());
    // Channel 1 of frame 2 is the sample at byte (2 * 2 + 1) * bytes.
    float single = 0;
    PcmToFloat(raw.data() + 5 * bytes, bits, 1, &single, 1);
    EXPECT_EQ(right[2], single);
    std::vector<unsigned char> back(raw.size(), 0);
    FloatToStereoPcm(left.data(), right.data(), back.data(), bits, frames);
    if (bits < 32) {
      EXPECT_EQ(back, raw) << bits;  // float holds every 16- and 24-bit sample exactly
    } else {
      for (size_t i = 0; i < raw.size(); i += 4) {
        // The top byte is widened to unsigned before the shift, because shifting a value of 0x80
        // or more by 24 would not fit an int.
        const int32_t a = static_cast<int32_t>(raw[i] | raw[i + 1] << 8 | raw[i + 2] << 16 | uint32_t{raw[i + 3]} << 24);
        const int32_t b = static_cast<int32_t>(back[i] | back[i + 1] << 8 | back[i + 2] << 16 | uint32_t{back[i + 3]} << 24);
        // The subtraction is done in 64 bits, since two samples of opposite sign could overflow
        // 32. Just below full scale neighbouring floats are 128 apart.
        EXPECT_LE(std::llabs(int64_t{a} - b), 128) << i;  // within float's 24-bit mantissa
      }
    }
  }
}

// For a width other than 16, 24 or 32 the output keeps its old contents.
TEST(PcmConversion, OtherWidthsAreLeftAlone) {
  unsigned char raw[4] = {1, 2, 3, 4};
  float f = 7.0f;
  PcmToFloat(raw, 8, 1, &f, 1);
  EXPECT_EQ(f, 7.0f);
  FloatToPcm(&f, raw, 20, 1, 1);
  EXPECT_EQ(raw[0], 1);
}

}  // namespace
