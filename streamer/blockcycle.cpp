/*
 * Turns one captured block into floats, runs the callback and writes its outputs over the same raw
 * bytes.
 */
#include "streamer/blockcycle.h"

#include "platform/pcm.h"

int ProcessStereoBlock(unsigned char* raw, int n, int bits, float* floats, AudioProcessCallback callback,
                       int sampleRate) {
  // 4096 bytes at 16 bits are 1024 frames, so floats holds 4096 values.
  const int frames = n * 4 / bits;
  float* inputs[2] = {floats, floats + frames};
  float* outputs[2] = {floats + 2 * frames, floats + 3 * frames};
  platform::StereoPcmToFloat(raw, bits, frames, inputs[0], inputs[1]);
  if (callback) callback(inputs, 2, outputs, 2, frames, sampleRate);
  platform::FloatToStereoPcm(outputs[0], outputs[1], raw, bits, frames);
  return frames;
}
