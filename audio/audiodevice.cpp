/*
 * Opens the streamer that the stored mode selects, keeps it in g_audio and notices when it stops
 * by itself. The back ends are given ApplicationAudioCallback, which counts blocks and passes them
 * to the registered engine entry while the feed is on. AudioStreamerStopped, polled, looks at that
 * count and at the notice left by NoteAudioStreamerStopped. StartAudio leaves the feed off, so
 * g_audioFeedEnabled must be set afterwards before blocks reach the engine.
 */
#include "audio/audiodevice.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/asiomodule.h"
#include "audio/devicepairstreamer.h"
#include "ks/ksstreamer.h"
#include "platform/clock.h"

const char* const kAudioModeNames[4] = {"Kernel Streaming", "DirectSound", "WaveOut", "ASIO"};

const char kAudioBusyText[] =
    "Session is in progress. You must disconnect if you wish to change your audio settings. Click OK to disconnect "
    "and open the configuration dialog or Cancel to continue with things are they are.";
const char kAudioBusyCaption[] = "Cannot change audio during session";
const char kAudioSilentReason[] = "the audio device has delivered nothing for a second";

AudioStreamer* g_audio = nullptr;
std::atomic<bool> g_audioFeedEnabled{false};

namespace {
std::atomic<KsStreamerCreateFunction> g_ksCreate{&CreateKsStreamer};
std::atomic<AudioProcessCallback> g_engineEntry{nullptr};

// Every block any streamer has called back with.
std::atomic<uint64_t> g_blocks{0};
// GUI thread: the block count last seen for g_audio and since when.
struct {
  uint64_t blocks = 0;
  int64_t since = 0;
} g_watch;
// A streamer its back end said has stopped, and why; cleared when g_audio
// is closed, so that a later streamer at the same address is not taken for it.
std::mutex g_stoppedLock;
AudioStreamer* g_stopped = nullptr;
std::string g_stoppedReason;

platform::DeviceGuid GuidFromWords(const int32_t words[4]) {
  platform::DeviceGuid g;
  memcpy(g.bytes, words, 16);
  return g;
}
}  // namespace

void SetKsStreamerCreate(KsStreamerCreateFunction create) { g_ksCreate.store(create ? create : &CreateKsStreamer); }
void SetAudioEngineEntry(AudioProcessCallback entry) { g_engineEntry.store(entry); }

std::string AsioConfigurationText(const AudioSettings& s) {
  // Five 32-bit numbers take at most 11 characters each, which with four separators and the ending
  // zero makes 60 bytes. The default settings give "0:0,1:0,1".
  char text[64];
  snprintf(text, sizeof text, "%d:%d,%d:%d,%d", s.asio_driver, s.asio_input0, s.asio_input1, s.asio_output0,
           s.asio_output1);
  return text;
}

AudioStreamer* OpenAudioDevice(const char* fileName, int show, AudioConfigDialogHost* parent) {
  ClearAudioOpenFailure();
  SetAudioSettingsFile(fileName ? fileName : "");
  LoadAudioSettings();
  if (show) {
    if (parent) parent->RunAudioConfigDialog(g_audioSettings);
    // The dialog takes any number the edits hold.
    ClampAudioSettings(g_audioSettings);
    SaveAudioSettings();
    if (show == -1) return nullptr;
  }
  const AudioSettings& s = g_audioSettings;
  switch (s.mode) {
    case 0: {
      KsStreamerCreateFunction create = g_ksCreate.load();
      // The create functions take pointers, so they get copies and the stored settings cannot
      // change through them.
      int count = s.ks_numblocks, size = s.ks_blocksize;
      return create(s.ks_srate, s.ks_bps, &count, &size, ApplicationAudioCallback);
    }
    case 1: {
      const platform::DeviceGuid guids[2] = {GuidFromWords(s.dsound_devicein), GuidFromWords(s.dsound_deviceout)};
      int count = s.dsound_numblocks, size = s.dsound_blocksize;
      return DevicePairStreamer::CreateDSound(s.dsound_srate, s.dsound_bps, guids, &count, &size,
                                              ApplicationAudioCallback);
    }
    case 2: {
      const int ids[2] = {s.waveout_devicein, s.waveout_deviceout};
      int count = s.waveout_numblocks, size = s.waveout_blocksize;
      return DevicePairStreamer::CreateWaveOut(s.waveout_srate, s.waveout_bps, ids, &count, &size,
                                               ApplicationAudioCallback);
    }
    case 3: {
      AudioStreamer* streamer = CreateAsioStreamer(AsioConfigurationText(s).c_str(), ApplicationAudioCallback);
      // The flag tells a module without a usable entry point from one that was loaded but returned
      // no streamer.
      if (!streamer) ReportAsioOpenFailure(AsioStreamerModuleLoaded());
      return streamer;
    }
    default:
      return nullptr;
  }
}

bool StartAudio() {
  StopAudio();
  g_audio = OpenAudioDevice("zarvel.ini", 0, nullptr);
  // The silence clock starts after the open, so neither the time spent opening nor the idle time
  // before it counts as silence.
  g_watch = {g_blocks.load(), platform::MonotonicMicros()};
  return g_audio != nullptr;
}

void StopAudio() {
  // Turned off before the delete, so that blocks beginning while the streamer shuts down get
  // silence instead of reaching the engine.
  g_audioFeedEnabled.store(false);
  delete g_audio;
  g_audio = nullptr;
  std::lock_guard<std::mutex> lock(g_stoppedLock);
  g_stopped = nullptr;
}

void NoteAudioStreamerStopped(AudioStreamer* streamer, const char* reason) {
  std::lock_guard<std::mutex> lock(g_stoppedLock);
  // Only the latest notice is kept, and it takes effect only if it names the streamer that is in
  // g_audio when polled.
  g_stopped = streamer;
  g_stoppedReason = reason ? reason : "";
}

bool AudioStreamerStopped(std::string* reason) {
  if (!g_audio) return false;
  {
    std::lock_guard<std::mutex> lock(g_stoppedLock);
    if (g_stopped == g_audio) {
      *reason = g_stoppedReason.empty() ? kAudioSilentReason : g_stoppedReason;
      g_stopped = nullptr;
      return true;
    }
  }
  const uint64_t blocks = g_blocks.load();
  const int64_t now = platform::MonotonicMicros();
  // Any change in the count restarts the clock. With the last change seen at 5,000,000, a poll at
  // 5,999,999 returns false and one at 6,000,000 reports silence.
  if (blocks != g_watch.blocks) {
    g_watch = {blocks, now};
    return false;
  }
  if (now - g_watch.since < kAudioSilenceMicros) return false;
  *reason = kAudioSilentReason;
  g_watch.since = now;  // said once; the caller closes the device
  return true;
}

void ConfigureAudio(AudioConfigureHost& host) {
  if (g_audio) {
    if (!host.ConfirmDisconnect()) return;
    host.Disconnect();
  }
  // Closes the device before the dialog runs, whether or not Disconnect has already done so; a
  // null g_audio does no harm here.
  StopAudio();
  OpenAudioDevice("zarvel.ini", -1, &host);
}

void ApplicationAudioCallback(float** input, int inputChannels, float** output, int outputChannels, int frames,
                              int sampleRate) {
  // Counted before the feed check, so a streamer whose feed is off still shows that it is alive.
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  AudioProcessCallback entry = g_engineEntry.load(std::memory_order_acquire);
  if (!g_audioFeedEnabled.load(std::memory_order_acquire)) {
    for (int c = 0; c < outputChannels; ++c)
      for (int i = 0; i < frames; ++i) output[c][i] = 0.0f;
    return;
  }
  if (entry) entry(input, inputChannels, output, outputChannels, frames, sampleRate);
}
