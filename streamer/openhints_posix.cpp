#include "streamer/openhints.h"

// Without a sound card the JACK server is the way to sound, and its module
// is the one entry under ASIO.
const char kOtherAudioWay[] = ", or start a JACK server and choose the JACK module under ASIO.";
const char kSharedAudioPath[] = "the sound server";
const char kAsioModuleName[] = "the JACK module under ASIO";
const char kAsioModuleOpenedNothing[] =
    "the JACK module under ASIO found no JACK server to join, or the server refused its channels. Start a JACK server "
    "and connect again, or choose another audio system in Options > Audio configuration.";
