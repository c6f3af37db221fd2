/*
 * Converts between little-endian integer samples of 16, 24 or 32 bits and floats with full scale
 * at 1.0. The stereo functions split or join interleaved frames by running the mono ones twice,
 * once per channel. Any other bit depth converts nothing and leaves the output as it was. In 16
 * and 24 bits negative and positive values are scaled apart, so both ends of the integer range
 * meet -1.0 and 1.0 exactly.
 */
#include "platform/pcm.h"

#include <cstdint>

namespace {

int32_t Read24(const unsigned char* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
  // Moves bit 23 up into the sign bit and back, which copies the sign down: FF FF FF becomes
  // 0xFFFFFF00, then -1.
  return static_cast<int32_t>(u << 8) >> 8;
}

template <typename Int>
Int Round(double scaledNegative, double scaledPositive, float x, Int lowest, Int highest) {
  // Values at or beyond full scale never reach a cast, which could overflow. The added or
  // subtracted half makes the truncating cast round to nearest: 0.5 at 32767 gives 16383.5 + 0.5 =
  // 16384.
  if (x >= 1.0f) return highest;
  if (x >= 0.0f) return static_cast<Int>(static_cast<double>(x) * scaledPositive + 0.5);
  if (x > -1.0f) return static_cast<Int>(static_cast<double>(x) * scaledNegative - 0.5);
  if (x <= -1.0f) return lowest;
  return 0;  // NaN: no sample value stands for it, silence is the least harm
}

}  // namespace

namespace platform {

void PcmToFloat(const unsigned char* in, int bits, int stride, float* out, int count) {
  switch (bits) {
    case 16:
      // The stride counts samples, so 16-bit stereo with stride 2 steps 4 bytes.
      for (int i = 0; i < count; ++i, in += 2 * stride) {
        const int v = static_cast<int16_t>(in[0] | in[1] << 8);
        out[i] = v < 0 ? static_cast<float>(v / 32768.0) : static_cast<float>(v / 32767.0);
      }
      break;
    case 24:
      for (int i = 0; i < count; ++i, in += 3 * stride) {
        const int v = Read24(in);
        out[i] = v < 0 ? static_cast<float>(v / 8388608.0) : static_cast<float>(v / 8388607.0);
      }
      break;
    case 32:
      for (int i = 0; i < count; ++i, in += 4 * stride) {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                                               static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24);
        out[i] = static_cast<float>(v / 2147483648.0);
      }
      break;
    default:
      break;
  }
}

void FloatToPcm(const float* in, unsigned char* out, int bits, int stride, int count) {
  switch (bits) {
    case 16:
      for (int i = 0; i < count; ++i, out += 2 * stride) {
        const int16_t v = Round<int16_t>(32768.0, 32767.0, in[i], -32768, 32767);
        out[0] = static_cast<unsigned char>(v);
        out[1] = static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8);
      }
      break;
    case 24:
      for (int i = 0; i < count; ++i, out += 3 * stride) {
        const uint32_t v = static_cast<uint32_t>(Round<int32_t>(8388608.0, 8388607.0, in[i], -8388608, 8388607));
        out[0] = static_cast<unsigned char>(v);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v >> 16);
      }
      break;
    case 32:
      for (int i = 0; i < count; ++i, out += 4 * stride) {
        // One scale serves both signs: the largest float below 1.0 gives 2147483520, which still
        // fits.
        const uint32_t v =
            static_cast<uint32_t>(Round<int32_t>(2147483648.0, 2147483648.0, in[i], INT32_MIN, INT32_MAX));
        out[0] = static_cast<unsigned char>(v);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v >> 16);
        out[3] = static_cast<unsigned char>(v >> 24);
      }
      break;
    default:
      break;
  }
}

void StereoPcmToFloat(const unsigned char* raw, int bits, int frames, float* left, float* right) {
  PcmToFloat(raw, bits, 2, left, frames);
  // The right channel starts one sample in: at 24 bits its samples begin at bytes 3, 9, 15.
  PcmToFloat(raw + bits / 8, bits, 2, right, frames);
}

void FloatToStereoPcm(const float* left, const float* right, unsigned char* raw, int bits, int frames) {
  FloatToPcm(left, raw, bits, 2, frames);
  FloatToPcm(right, raw + bits / 8, bits, 2, frames);
}

}  // namespace platform
