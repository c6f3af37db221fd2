#pragma once
// The one object through which the client talks to a sound device.
//
// The layout of AudioStreamer is a binary contract with the external streamer
// module, which builds its streamers from this header and whose streamers the
// client deletes: the virtual destructor comes first in the table of virtual
// operations, InputChannelName second, and the four 32-bit fields follow in
// this order. Nothing may be added to, removed from or reordered in this class.
#include <cstdint>

// Called on the device thread once for every block. input and output hold
// one pointer per channel to frames samples each (planar floats, nominally
// -1..+1), valid only during the call. The output runs hold whatever the
// previous block left: the callback must write every output sample.
typedef void (*AudioProcessCallback)(float** input, int inputChannels, float** output, int outputChannels,
                                     int frames, int sampleRate);

class AudioStreamer {
 public:
  // Stops the device thread and waits for it; after it returns the callback
  // is never called again.
  virtual ~AudioStreamer() {}
  // A constant name of input channel index, or null past the last one.
  virtual const char* InputChannelName(int index) = 0;

  int32_t m_sampleRate = 0;
  int32_t m_inputChannels = 0;
  int32_t m_outputChannels = 0;
  int32_t m_bitsPerSample = 0;
};

// The entry points the external streamer module exports.
extern "C" {
typedef AudioStreamer* (*CreateAsioStreamerFunction)(char** configuration, AudioProcessCallback callback);
typedef void* (*CreateAsioConfigDialogFunction)(void* parentDialog, int* settings);
// A module may also export "set_asio_stop_callback", through which the
// client hands it the function to call when one of its streamers has stopped
// for good (its server went away): once per streamer, from any thread of the
// module's, before the streamer is deleted; reason is a text for the user,
// valid during the call. A module without it is watched like every back end:
// a streamer that calls back no more for a second has stopped.
typedef void (*AudioStreamerStoppedFunction)(AudioStreamer* streamer, const char* reason);
typedef void (*SetAsioStopCallbackFunction)(AudioStreamerStoppedFunction stopped);
}
