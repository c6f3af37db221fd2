#include "streamer/openhints.h"

// The module under ASIO plays through the system's low-latency interface on
// the default devices.
const char kOtherAudioWay[] = ", or choose ASIO for the system's low-latency audio.";
const char kSharedAudioPath[] = "the system's mixer";
const char kAsioModuleName[] = "the streamer module under ASIO";
const char kAsioModuleOpenedNothing[] =
    "the streamer module under ASIO could not open the system's default playback and recording devices with those "
    "channels. Check them in the system's sound settings, or choose another audio system in Options > Audio "
    "configuration.";
