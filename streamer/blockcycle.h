#pragma once
// The middle of the built-in streamers' block cycle, between the capture
// read and the playback write.
#include "streamer/audiostreamer.h"

// n bytes of interleaved stereo at bits per sample in raw become frames =
// n × 4 / bits planar floats in floats (input 0, input 1, output 0, output
// 1, frames each), the callback (if any) fills the outputs, and they are
// converted back into raw. Returns frames.
int ProcessStereoBlock(unsigned char* raw, int n, int bits, float* floats, AudioProcessCallback callback,
                       int sampleRate);
