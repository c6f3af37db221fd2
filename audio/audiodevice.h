#pragma once
// Opening the streamer of the stored mode, and the application's audio
// operations around the one streamer in g_audio.
#include <atomic>
#include <string>

#include "audio/audiosettings.h"
#include "streamer/audiostreamer.h"
#include "streamer/openfailure.h"

// The names of the modes in mode order, as the dialog lists them.
extern const char* const kAudioModeNames[4];

// Whatever shows the configuration dialog (the window layer); it edits the
// settings in place and returns when the user has closed the dialog.
class AudioConfigDialogHost {
 public:
  virtual ~AudioConfigDialogHost() {}
  virtual void RunAudioConfigDialog(AudioSettings& settings) = 0;
};

// The kernel-streaming back end's create function. Mode 0 opens the
// kernel-streaming streamer on the machine's devices unless another function
// is registered; null registers that built-in one again.
typedef AudioStreamer* (*KsStreamerCreateFunction)(int sampleRate, int bitsPerSample, int* blockCount,
                                                    int* blockSize, AudioProcessCallback callback);
void SetKsStreamerCreate(KsStreamerCreateFunction create);

// Remembers fileName for later loads and saves, loads the settings, shows the
// dialog through parent when show is non-zero and saves (show -1: that was
// the whole job, null is returned), then creates the streamer of the stored
// mode with ApplicationAudioCallback. Null when the device could not be
// opened or the mode is unknown; AudioOpenFailureText then tells why.
AudioStreamer* OpenAudioDevice(const char* fileName, int show, AudioConfigDialogHost* parent);

// The module's configuration text for the stored settings.
std::string AsioConfigurationText(const AudioSettings& settings);

// The application's streamer (null while no audio runs) and the switch that
// lets blocks through to the engine.
extern AudioStreamer* g_audio;
extern std::atomic<bool> g_audioFeedEnabled;

// The engine's audio entry as the application wires it (it forwards to the
// engine's ProcessAudioBlock). Null stands for "no engine": blocks then go
// nowhere. May be set at any time; the device thread reads it per block.
void SetAudioEngineEntry(AudioProcessCallback entry);

// StopAudio, then opens "zarvel.ini"'s device into g_audio; true when a
// streamer was opened.
bool StartAudio();
// Any thread: a back end tells that streamer has stopped for good, and why.
void NoteAudioStreamerStopped(AudioStreamer* streamer, const char* reason);
// GUI thread, polled: true, once, when g_audio has stopped on its own, with
// the reason for the user in *reason: its back end said so, or no block has
// reached ApplicationAudioCallback for kAudioSilenceMicros since StartAudio
// opened it or since the last block. The caller closes it.
bool AudioStreamerStopped(std::string* reason);
inline constexpr int64_t kAudioSilenceMicros = 1000000;
extern const char kAudioSilentReason[];
// Clears g_audioFeedEnabled, deletes g_audio, sets it to null.
void StopAudio();

// What ConfigureAudio needs of the window layer.
class AudioConfigureHost : public AudioConfigDialogHost {
 public:
  // The task-modal OK/Cancel box with kAudioBusyText and kAudioBusyCaption;
  // true for OK.
  virtual bool ConfirmDisconnect() = 0;
  // The application's disconnect sequence (which stops audio).
  virtual void Disconnect() = 0;
};
extern const char kAudioBusyText[];
extern const char kAudioBusyCaption[];

// With a streamer running, asks first and disconnects on OK (Cancel changes
// nothing); then stops audio and runs the dialog over "zarvel.ini". Opens no
// streamer: the next StartAudio uses the new settings.
void ConfigureAudio(AudioConfigureHost& host);

// The callback every back end is given: silence while the feed is off, else
// the six arguments unchanged to the engine's entry.
void ApplicationAudioCallback(float** input, int inputChannels, float** output, int outputChannels, int frames,
                              int sampleRate);
