#pragma once
// Adding a local channel to the engine at the first free index, with the
// first device input no other channel uses. The strips of the channel list
// sit on top of this; it is window-free.
class AudioStreamer;

namespace engine {
class IntervalClient;
}

namespace guiclient {

constexpr int kAutomaticSource = -2;
constexpr int kFxOnlySource = -1;

// index -1: the first index below 32 without a channel. source
// kAutomaticSource: the first input of audio (which may be null) that no
// channel uses, kFxOnlySource when there is none. Creates the channel named
// "chan", broadcasting, at volume 1, and tells the server. Returns the
// index, or -1 when the engine's channel limit or index 31 is reached.
int AddLocalChannel(engine::IntervalClient& client, int index, int source, AudioStreamer* audio);

}  // namespace guiclient
