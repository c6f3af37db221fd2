#pragma once
// ALSA PCM plumbing shared by the wave and DirectSound stand-ins: opening a
// PCM for one interleaved format, moving frames without ever blocking for
// long (so a service thread can always be stopped), and the device list.
#include <alsa/asoundlib.h>

#include <atomic>
#include <string>
#include <vector>

namespace platform {

// ALSA writes its own complaints to standard error, where a desktop user
// never looks and a terminal user sees them mixed into ours; from the first
// call on they go to the debug output instead. Every entry below calls it.
void RouteAlsaErrorsToDebugOutput();

// Opens name for capture or playback, interleaved, 2's-complement
// little-endian samples of bits (16, 24 in three bytes, 32), asking for
// periods of periodFrames; nullptr on failure, with AlsaOpenFailure telling
// why.
snd_pcm_t* AlsaOpenPcm(const std::string& name, bool capture, int channels, int sampleRate, int bits,
                       int periodFrames, int periods);
// Why the last AlsaOpenPcm on this thread failed, naming the device, e.g.
// "no ALSA device 'default' for playback (No such file or directory)"; ""
// after a success. SetAlsaOpenFailure states a reason found before opening.
std::string AlsaOpenFailure();
void SetAlsaOpenFailure(const std::string& reason);

// Moves exactly frames frames unless stop becomes set or the device stops
// answering for 2 s; returns the frames moved. Under- and overruns are
// recovered.
long AlsaReadFrames(snd_pcm_t* pcm, void* buffer, long frames, int frameBytes, const std::atomic<bool>& stop);
long AlsaWriteFrames(snd_pcm_t* pcm, const void* buffer, long frames, int frameBytes, const std::atomic<bool>& stop);

// The PCM device names ALSA lists for that direction, in ALSA's order,
// without "default" (which callers offer first on their own).
std::vector<std::string> AlsaPcmNames(bool capture);

}  // namespace platform
