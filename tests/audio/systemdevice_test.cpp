// The Windows back ends on the system's own calls, under wine. There is no
// sound card: wine's ALSA driver plays into an ALSA default PCM that the test
// lane (scripts/windows-build.sh) sends through a file plugin, which keeps
// what was played as a WAV file, to a JACK server with the dummy driver,
// which paces it; capture reads a raw file the test writes. The lane names
// the folder of those two files in ZARVEL_WINE_AUDIO_DIR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QWidget>

#include "audio/asiomodule.h"
#include "audio/audioconfigdialog.h"
#include "audio/audiodevice.h"
#include "audio/devicepairstreamer.h"
#include "ks/ksstreamer.h"
#include "platform/clock.h"
#include "platform/ks.h"
#include "streamer/openfailure.h"
#include "support/wineaudio.h"

namespace {

using namespace wineaudio;

struct ModeCase {
  const char* name;
  int mode, blockCount, blockSize;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SystemDevice : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    if (AudioDir().empty()) GTEST_SKIP() << "ZARVEL_WINE_AUDIO_DIR is not set: scripts/windows-build.sh --test sets up "
                                            "wine's ALSA device and names it";
    dir = WinePath(AudioDir());
    std::remove((dir + "\\played.wav").c_str());
    g_phase.store(0);
    g_captured.assign(kRate * 3, 0.0f);
    g_capturedFrames.store(0);
  }
  AudioStreamer* Open(const ModeCase& c) {
    if (c.mode == 3) {
      // The module beside the test: the default endpoints, inputs 0 and 1,
      // outputs 0 and 1. Its page links the toolkit, which every host of the
      // module has in the process before it: the loader takes the module's
      // own imports from its folder and the system's only.
      EXPECT_STREQ(QWidget::staticMetaObject.className(), "QWidget");
      return CreateAsioStreamer("0:0,1:0,1", PlayToneKeepInput);
    }
    const int count = c.blockCount, size = c.blockSize;
    if (c.mode == 2) {
      const int ids[2] = {platform::kWaveMapper, platform::kWaveMapper};
      return DevicePairStreamer::CreateWaveOut(kRate, 16, ids, &count, &size, PlayToneKeepInput);
    }
    const platform::DeviceGuid guids[2] = {};
    return DevicePairStreamer::CreateDSound(kRate, 16, guids, &count, &size, PlayToneKeepInput);
  }
  std::string dir;
};

// The tone the streamer plays reaches the device at its frequency and level,
// and the tone fed to capture reaches the callback the same way.
TEST_P(SystemDevice, PlaysTheCallbacksToneAndCapturesTheFedOne) {
  const ModeCase& c = GetParam();
  WriteCaptureTone(AudioDir() + "/capture.raw", 10);
  ClearAudioOpenFailure();
  AudioStreamer* s = Open(c);
  ASSERT_NE(s, nullptr) << AudioOpenFailureText();
  const int streamerRate = s->m_sampleRate;
  if (c.mode != 3) {
    EXPECT_EQ(streamerRate, kRate);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  delete s;

  std::vector<float> played;
  int rate = 0;
  ASSERT_TRUE(ReadPlayed(AudioDir() + "/played.wav", 0, &played, &rate)) << "nothing played into the device";
  const ToneFound out = FindTone(played, rate);
  RecordProperty("played_hz", std::to_string(out.frequency));
  RecordProperty("played_peak", std::to_string(out.peak));
  std::printf("%s played: %zu frames at %d Hz, tone %.2f Hz, peak %.4f over %zu frames\n", c.name, played.size(), rate,
              out.frequency, out.peak, out.soundingFrames);
  EXPECT_EQ(out.soundingFrames, static_cast<size_t>(rate));
  EXPECT_NEAR(out.frequency, kTone, 2.0);
  EXPECT_NEAR(out.peak, kLevel, 0.02);

  g_captured.resize(g_capturedFrames.load());
  const ToneFound in = FindTone(g_captured, streamerRate);
  std::printf("%s captured: %zu frames, tone %.2f Hz, peak %.4f over %zu frames\n", c.name, g_captured.size(),
              in.frequency, in.peak, in.soundingFrames);
  EXPECT_EQ(in.soundingFrames, static_cast<size_t>(streamerRate));
  // Wine's wave-in path loses a few frames at each turn of its own 100-ms
  // buffer, which raises the measured tone by about 2 Hz there, and on a
  // machine busy with other tests wine's capture runs dry now and then and
  // repeats what it had (981.7 Hz seen with the module). A wrong rate or a
  // lost channel is still far outside: 44.1 kHz taken as 48 kHz reads 919 Hz.
  EXPECT_NEAR(in.frequency, kTone, 25.0);
  EXPECT_NEAR(in.peak, kLevel, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Modes, SystemDevice,
                         ::testing::Values(ModeCase{"WaveOut", 2, 8, 4096}, ModeCase{"DirectSound", 1, 16, 1024},
                                           ModeCase{"Module", 3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Block geometries: what the streamers take opens and delivers blocks of
// size / 4 frames; what they refuse gives null and the generic text.
class SystemDeviceGeometry : public SystemDevice {};

TEST_P(SystemDeviceGeometry, OpensWhatItTakesAndRefusesTheRest) {
  struct Geometry {
    int count, size;
    bool opens;
  };
  const Geometry table[] = {{1, 4096, true},   {2, 1024, true},  {8, 4096, true},     {16, 1024, true},
                            {64, 16384, true}, {0, 4096, false}, {-1, 4096, false},   {8, 0, false},
                            {8, 2, false},     {8, 4098, false}, {8, -4096, false}};
  for (const Geometry& g : table) {
    ModeCase c = GetParam();
    c.blockCount = g.count;
    c.blockSize = g.size;
    g_captured.assign(kRate, 0.0f);
    g_capturedFrames.store(0);
    g_phase.store(0);
    ClearAudioOpenFailure();
    AudioStreamer* s = Open(c);
    EXPECT_EQ(s != nullptr, g.opens) << c.name << " " << g.count << " x " << g.size << ": " << AudioOpenFailureText();
    if (!s) {
      EXPECT_EQ(AudioOpenFailureText(), kAudioOpenFailedText);
      continue;
    }
    const int64_t deadline = platform::MonotonicMicros() + 3000000;
    while (g_phase.load() < g.size / 4 * 3 && platform::MonotonicMicros() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    delete s;
    EXPECT_GE(g_phase.load(), g.size / 4 * 3) << c.name << " " << g.count << " x " << g.size << " moved no blocks";
    EXPECT_EQ(g_phase.load() % (g.size / 4), 0) << "blocks of another size";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SystemDeviceGeometry,
                         ::testing::Values(ModeCase{"WaveOut", 2, 8, 4096}, ModeCase{"DirectSound", 1, 16, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// Kernel streaming finds no device under wine (SetupDi lists none): every
// geometry is clamped to the limits and refused with the text that names
// the other two modes.
TEST(SystemKernelStreaming, FindsNoDeviceUnderWineAndNamesTheOtherModes) {
  std::vector<std::string> paths{"left over"};
  EXPECT_EQ(platform::SystemKsApi().EnumerateDeviceInterfaces(platform::KSCATEGORY_AUDIO, &paths), platform::kKsOk);
  if (!paths.empty()) GTEST_SKIP() << "this machine has kernel-streaming devices: " << paths[0];
  struct Geometry {
    int count, size, clampedCount, clampedSize;
  };
  const Geometry table[] = {{8, 512, 8, 512}, {0, 512, 8, 512}, {500, 20000, 128, 8192}, {1, -5, 1, 512}};
  for (const Geometry& g : table) {
    int count = g.count, size = g.size;
    ClearAudioOpenFailure();
    EXPECT_EQ(KsStreamer::Create(48000, 16, &count, &size, PlayToneKeepInput), nullptr);
    EXPECT_EQ(count, g.clampedCount);
    EXPECT_EQ(size, g.clampedSize);
    const std::string text = AudioOpenFailureText();
    EXPECT_NE(text.find("Kernel Streaming"), std::string::npos) << text;
    EXPECT_NE(text.find("DirectSound"), std::string::npos) << text;
    EXPECT_NE(text.find("WaveOut"), std::string::npos) << text;
    EXPECT_EQ(text.find("JACK"), std::string::npos) << "a way to sound that is Linux's: " << text;
  }
}

// On a Windows machine with a sound card: the first card's kernel-streaming
// pins open and move blocks of the packet size; elsewhere there is none.
TEST(SystemKernelStreaming, StreamsThroughTheFirstCardWhereTheMachineHasOne) {
  std::vector<std::string> paths;
  platform::SystemKsApi().EnumerateDeviceInterfaces(platform::KSCATEGORY_AUDIO, &paths);
  if (paths.empty()) GTEST_SKIP() << "no kernel-streaming device here (wine lists none; a real card's machine runs this)";
  int count = 8, size = 512;
  g_phase.store(0);
  g_captured.assign(kRate, 0.0f);
  g_capturedFrames.store(0);
  ClearAudioOpenFailure();
  AudioStreamer* s = KsStreamer::Create(48000, 16, &count, &size, PlayToneKeepInput);
  ASSERT_NE(s, nullptr) << AudioOpenFailureText();
  const int64_t deadline = platform::MonotonicMicros() + 3000000;
  while (g_phase.load() < kRate / 2 && platform::MonotonicMicros() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  delete s;
  EXPECT_GE(g_phase.load(), kRate / 2) << "half a second of blocks within three";
  EXPECT_EQ(g_phase.load() % (size / 4), 0) << "blocks of another size";
}

// The pages of the configuration dialog list the system's devices by the
// names it gives, and each mode's defaults give the latency text.
TEST(SystemDevicePages, ListTheSystemsDevicesAndTheDefaultsLatency) {
  const AudioSettings defaults;
  struct Page {
    int mode;
    const char* latency;
  };
  // 512 x 8 at 48000 Hz, 1024 x 16 at 44100 Hz and 4096 x 8 at 44100 Hz, 16 bits.
  const Page pages[] = {{0, "(latency: 21 ms)"}, {1, "(latency: 92 ms)"}, {2, "(latency: 185 ms)"}};
  for (const Page& p : pages) {
    const DevicePageFields page =
        OpenDevicePage(p.mode, defaults, platform::SystemWaveApi(), platform::SystemDSoundApi());
    EXPECT_EQ(page.LatencyText(), p.latency) << p.mode;
    std::printf("mode %d: %s, %zu output devices, first '%s'\n", p.mode, page.LatencyText().c_str(),
                page.outputDevices.size(), page.outputDevices.empty() ? "" : page.outputDevices[0].c_str());
    ASSERT_FALSE(page.outputDevices.empty()) << p.mode;
    EXPECT_EQ(page.inputDevices, page.outputDevices) << p.mode;
    for (const std::string& name : page.outputDevices) EXPECT_FALSE(name.empty()) << p.mode;
  }
  // WaveOut: the wave mapper first, then every wave-out device by its name.
  const DevicePageFields wave = OpenDevicePage(2, defaults, platform::SystemWaveApi(), platform::SystemDSoundApi());
  EXPECT_EQ(wave.outputDevices.size(), static_cast<size_t>(platform::SystemWaveApi().NumOutDevices()) + 1);
  EXPECT_NE(wave.outputDevices[0], "(error getting info)");
  // DirectSound: the primary device first, with the all-zero id.
  const DevicePageFields ds = OpenDevicePage(1, defaults, platform::SystemWaveApi(), platform::SystemDSoundApi());
  ASSERT_FALSE(ds.guids.empty());
  EXPECT_TRUE(ds.guids[0].IsZero());
  EXPECT_EQ(ds.outputSelection, 0);
}

}  // namespace
