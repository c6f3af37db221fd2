#pragma once
// The system's own description of a PCM format, shared by the wave and the
// DirectSound devices.
#include <windows.h>
#include <mmsystem.h>

#include "platform/wave.h"

namespace platform {

WAVEFORMATEX SystemPcmFormat(const WaveFormat& format);

}  // namespace platform
