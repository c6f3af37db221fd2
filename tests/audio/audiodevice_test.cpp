/*
 * Tests opening, configuring and feeding the audio device without sound hardware. A recording
 * function takes the place of the kernel streaming back end, so the tests see the values it would
 * be opened with, and every open through it yields null. Settings come from files in temporary
 * folders, and the fixture resets the global settings and the record before each test. The last
 * test calls ApplicationAudioCallback directly with small arrays.
 */
#include "audio/audiodevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "audio/asiomodule.h"
#include "audio/tempdir.h"
#include "platform/environment.h"
#include "platform/paths.h"

namespace {

// The bare "zarvel.ini" of StartAudio and ConfigureAudio lives in the
// per-user settings folder; this process gets a folder of its own.
const TempDir& ConfigHome() {
  // Both statics are set up on the first call only, so all tests of the process share one folder,
  // which lasts until the program ends.
  static TempDir dir;
  static const bool set = platform::SetEnvironmentValue("XDG_CONFIG_HOME", dir.Path().c_str());
  (void)set;
  return dir;
}
std::string SettingsIni() { return platform::GetSettingsFolder() + "/zarvel.ini"; }

// What the back end was last asked for, and how often it was asked.
struct KsCall {
  int calls = 0, rate = 0, bits = 0, count = 0, size = 0;
  AudioProcessCallback callback = nullptr;
} g_ks;

AudioStreamer* RecordKsCreate(int rate, int bits, int* count, int* size, AudioProcessCallback cb) {
  // The right side is built before the assignment, so calls goes up by one while the other fields
  // are replaced.
  g_ks = {g_ks.calls + 1, rate, bits, *count, *size, cb};
  *count = 1;  // a back end may clamp its copies
  return nullptr;
}

class OpenAudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before anything that looks up the settings folder, or the test would use the
    // user's own zarvel.ini.
    ConfigHome();
    g_audioSettings = AudioSettings{};
    g_ks = KsCall{};
    SetKsStreamerCreate(RecordKsCreate);
  }
  void TearDown() override {
    SetKsStreamerCreate(nullptr);
    // The folder is shared by all tests, so a file left here would set the mode for the next one.
    std::remove(SettingsIni().c_str());
  }
  TempDir dir;
};

TEST_F(OpenAudioDeviceTest, WithNoSectionKernelStreamingOpensWithItsDefaults) {
  dir.Write("z.ini", "[elsewhere]\nmode=2\n");
  EXPECT_EQ(OpenAudioDevice(dir.File("z.ini").c_str(), 0, nullptr), nullptr);
  ASSERT_EQ(g_ks.calls, 1);
  EXPECT_EQ(g_ks.rate, 48000);
  EXPECT_EQ(g_ks.bits, 16);
  EXPECT_EQ(g_ks.count, 8);
  EXPECT_EQ(g_ks.size, 512);
  EXPECT_EQ(g_ks.callback, &ApplicationAudioCallback);
  EXPECT_EQ(g_audioSettings.ks_numblocks, 8);  // the clamp touched only the copy
  EXPECT_EQ(AudioSettingsFile(), dir.File("z.ini"));
}

// A hand-edited file asks for no more than a device can use: before, these
// values asked for gigabytes and looped over a hundred million blocks.
TEST_F(OpenAudioDeviceTest, HugeBlockValuesAreClampedBeforeTheBackEndSeesThem) {
  // One value is too large for each block setting and the rate is below its range: the size comes
  // down to 65536, the count to 128, and the rate goes up to 8000.
  dir.Write("z.ini", "[audioconfig]\nks_blocksize=2147483644\nks_numblocks=100000000\nks_srate=-1\n");
  EXPECT_EQ(OpenAudioDevice(dir.File("z.ini").c_str(), 0, nullptr), nullptr);
  ASSERT_EQ(g_ks.calls, 1);
  EXPECT_EQ(g_ks.size, 65536);
  EXPECT_EQ(g_ks.count, 128);
  EXPECT_EQ(g_ks.rate, 8000);
}

TEST_F(OpenAudioDeviceTest, AStoredModeOfSevenOpensNothing) {
  // StartAudio takes no path, so the file has to be the one in the per-user folder.
  std::ofstream(SettingsIni()) << "[audioconfig]\nmode=7\n";
  // Switched on beforehand, so that the check below shows StartAudio switching it off.
  g_audioFeedEnabled = true;
  EXPECT_FALSE(StartAudio());
  EXPECT_EQ(g_audio, nullptr);
  EXPECT_FALSE(g_audioFeedEnabled);
  EXPECT_EQ(g_ks.calls, 0);
  EXPECT_EQ(g_audioSettings.mode, 7);
  EXPECT_EQ(AudioSettingsFile(), "zarvel.ini");
}

TEST_F(OpenAudioDeviceTest, AMissingModuleMakesModeThreeOpenNothing) {
  // A module some other target left beside this program would open as soon
  // as a JACK server runs, whatever this test's intent.
  ASSERT_FALSE(std::filesystem::exists(AsioModulePath())) << AsioModulePath();
  dir.Write("z.ini", "[audioconfig]\nmode=3\n");
  AudioStreamer* opened = OpenAudioDevice(dir.File("z.ini").c_str(), 0, nullptr);
  EXPECT_EQ(opened, nullptr);
  // Does nothing for the expected null, but stops the device should one have opened after all.
  delete opened;
  EXPECT_NE(AudioOpenFailureText().find("the JACK module under ASIO (zvasiodrv.so) is not installed"),
            std::string::npos)
      << AudioOpenFailureText();
  EXPECT_EQ(AsioConfigurationText(g_audioSettings), "0:0,1:0,1");
  AudioSettings s;
  // Five different values, so that each place in the text can come from one field only: driver,
  // the two inputs, then the two outputs.
  s.asio_driver = 2, s.asio_input0 = 3, s.asio_input1 = 4, s.asio_output0 = 5, s.asio_output1 = -6;
  EXPECT_EQ(AsioConfigurationText(s), "2:3,4:5,-6");
}

TEST_F(OpenAudioDeviceTest, AnAlsaDeviceThatIsNotThereIsNamedWithWhatToDoAndAlsaStaysQuiet) {
  // ALSA's default PCM in a throw-away HOME points at a card no machine has.
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  dir.Write(".asoundrc", "pcm.!default { type hw card nosuchcard }\n");
  platform::SetEnvironmentValue("HOME", dir.Path().c_str());
  platform::SetEnvironmentValue("ZARVEL_DEBUG", nullptr);
  // Both modes reach ALSA here and have to fail with the same text.
  const char* modes[] = {"1", "2"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    dir.Write("z.ini", std::string("[audioconfig]\nmode=") + mode + "\n");
    testing::internal::CaptureStderr();
    AudioStreamer* opened = OpenAudioDevice(dir.File("z.ini").c_str(), 0, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, nullptr);
    delete opened;
    const std::string text = AudioOpenFailureText();
    // rfind from position 0 can match only at the very start, so this checks the beginning of the
    // text.
    EXPECT_EQ(text.rfind("The audio device could not be opened: no ALSA device 'default' for capture (", 0), 0u) << text;
    EXPECT_NE(text.find("choose the JACK module under ASIO."), std::string::npos) << text;
    EXPECT_EQ(said, "");
  }
  platform::SetEnvironmentValue("HOME", home.c_str());
}

// A host whose dialog changes two settings at once and which counts what it is asked. With answer
// false it acts as a user who cancels the disconnect.
struct EditingHost : AudioConfigureHost {
  void RunAudioConfigDialog(AudioSettings& s) override {
    ++dialogs;
    s.mode = 9;
    s.waveout_srate = 8000;
  }
  bool ConfirmDisconnect() override {
    ++asked;
    return answer;
  }
  void Disconnect() override {
    ++disconnects;
    StopAudio();
  }
  int dialogs = 0, asked = 0, disconnects = 0;
  bool answer = false;
};

TEST_F(OpenAudioDeviceTest, ShowingTheDialogSavesWhatItChanged) {
  EditingHost host;
  EXPECT_EQ(OpenAudioDevice(dir.File("z.ini").c_str(), 1, &host), nullptr);  // mode 9 opens nothing
  EXPECT_EQ(host.dialogs, 1);
  // A fresh object, so the values checked below were read back from the file and not left over in
  // g_audioSettings.
  AudioSettings loaded;
  LoadAudioSettings(loaded);
  EXPECT_EQ(loaded.mode, 9);
  EXPECT_EQ(loaded.waveout_srate, 8000);
}

// A streamer that only counts its deletion, standing in for a running one.
struct CountedStreamer : AudioStreamer {
  explicit CountedStreamer(int& deleted) : m_deleted(deleted) {}
  ~CountedStreamer() override { ++m_deleted; }
  const char* InputChannelName(int) override { return nullptr; }
  // A reference to the test's own counter, which can still be read after the streamer is gone.
  int& m_deleted;
};

TEST_F(OpenAudioDeviceTest, ConfigureAudioAsksFirstWhileAStreamerRuns) {
  int deleted = 0;
  // StopAudio deletes this one through the host's Disconnect, so the test does not delete it
  // itself.
  g_audio = new CountedStreamer(deleted);
  EditingHost host;
  ConfigureAudio(host);  // Cancel
  EXPECT_EQ(host.asked, 1);
  EXPECT_EQ(host.dialogs, 0);
  EXPECT_NE(g_audio, nullptr);
  EXPECT_EQ(deleted, 0);
  host.answer = true;
  ConfigureAudio(host);
  EXPECT_EQ(host.disconnects, 1);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(g_audio, nullptr);
  EXPECT_EQ(host.dialogs, 1);
  EXPECT_EQ(g_ks.calls, 0);  // show -1: nothing is opened afterwards
  AudioSettings loaded;
  LoadAudioSettings(loaded);
  EXPECT_EQ(AudioSettingsFile(), "zarvel.ini");
  EXPECT_EQ(loaded.waveout_srate, 8000);
  ConfigureAudio(host);  // no streamer: straight to the dialog
  // Still 2, from the cancelled and the confirmed call; the third had nothing to disconnect.
  EXPECT_EQ(host.asked, 2);
  EXPECT_EQ(host.dialogs, 2);
}

float* g_seenIn = nullptr;
float* g_seenOut = nullptr;
int g_seenArgs[4] = {};
// Notes the first input and the second output, so swapped or shifted channel arrays would show,
// and writes one sample to prove that its output reaches the caller's buffer.
void Engine(float** in, int nin, float** out, int nout, int frames, int rate) {
  g_seenIn = in[0];
  g_seenOut = out[1];
  const int args[4] = {nin, nout, frames, rate};
  memcpy(g_seenArgs, args, sizeof args);
  out[0][0] = 0.75f;
}

TEST(ApplicationAudioCallback, SilenceUntilTheFeedIsOnThenEverythingToTheEngine) {
  // No output sample starts at zero, so silence has to be written to pass.
  float a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3] = {7, 8, 9}, d[3] = {10, 11, 12};
  float* in[2] = {a, b};
  float* out[2] = {c, d};
  SetAudioEngineEntry(Engine);
  g_audioFeedEnabled = false;
  ApplicationAudioCallback(in, 2, out, 2, 3, 44100);
  // Still null, so the engine was not called while the feed was off.
  EXPECT_EQ(g_seenIn, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(c[i] == 0.0f && d[i] == 0.0f);
  EXPECT_EQ(a[0], 1.0f);
  g_audioFeedEnabled = true;
  ApplicationAudioCallback(in, 2, out, 2, 3, 44100);
  EXPECT_EQ(g_seenIn, a);
  EXPECT_EQ(g_seenOut, d);
  EXPECT_EQ(g_seenArgs[0], 2);
  EXPECT_EQ(g_seenArgs[1], 2);
  EXPECT_EQ(g_seenArgs[2], 3);
  EXPECT_EQ(g_seenArgs[3], 44100);
  EXPECT_EQ(c[0], 0.75f);
  SetAudioEngineEntry(nullptr);
  // A marker that stays only if neither an engine nor the silence writes to the outputs.
  c[0] = 5.0f;
  ApplicationAudioCallback(in, 2, out, 2, 3, 44100);  // no engine: nothing is called
  EXPECT_EQ(c[0], 5.0f);
  // The flag is global, so it is switched off again for whatever test runs next.
  g_audioFeedEnabled = false;
}

}  // namespace
