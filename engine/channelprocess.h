#pragma once

namespace engine {

// Processes a local channel's samples in place, on the audio thread, before
// they are monitored and uploaded (the application's effects processor).
using ChannelProcessCallback = void (*)(float* samples, int frames, void* user);

}  // namespace engine
