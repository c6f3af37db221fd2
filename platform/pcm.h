#pragma once
// Conversion between interleaved little-endian PCM (a device's or a WAV file's) and the
// callback's float samples. Widths are 16, 24 (three bytes) and 32 bits;
// other widths are not converted (the output is left as it was).
//
// Scaling: 2^(w-1) for negative and 2^(w-1)-1 for positive values at 16 and
// 24 bits, so both ends of the range map onto -1.0 and +1.0 exactly; 2^31
// both ways at 32 bits. Floats are rounded half away from zero and clipped;
// NaN becomes 0. The sound devices and the WAV recordings both use these.

namespace platform {

// count samples from in, taking every stride-th sample.
void PcmToFloat(const unsigned char* in, int bits, int stride, float* out, int count);
// count samples into out, at every stride-th sample position.
void FloatToPcm(const float* in, unsigned char* out, int bits, int stride, int count);

// A stereo block: the two channels of frames interleaved frames into left
// and right, and back.
void StereoPcmToFloat(const unsigned char* raw, int bits, int frames, float* left, float* right);
void FloatToStereoPcm(const float* left, const float* right, unsigned char* raw, int bits, int frames);

}  // namespace platform
