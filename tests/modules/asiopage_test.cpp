// The streamer module's page in the client's audio configuration dialog,
// under wine: it lists wine's endpoints by the names the system gives them,
// OK stores the choice, and the text made from the stored settings opens the
// module's streamer on the channels chosen, which plays and captures on
// wine's sound device (the lane's ALSA device, see support/wineaudio.h).
#include <windows.h>
#include <mmdeviceapi.h>
#include <propsys.h>

#include <chrono>
#include <thread>

#include <QComboBox>

#include "audio/asiomodule.h"
#include "audio/audiodevice.h"
#include "audio/audiosettings.h"
#include "guiclient/audioconfigwnd.h"
#include "guiclient/desktop.h"
#include "support/wineaudio.h"

namespace {

using namespace desktoptest;
using namespace wineaudio;

// Every active endpoint of one direction by its friendly name, as the
// system enumerates them.
std::vector<std::string> EndpointNames(EDataFlow flow) {
  static const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                            14};
  std::vector<std::string> names;
  IMMDeviceEnumerator* enumerator = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&enumerator))))
    return names;
  IMMDeviceCollection* all = nullptr;
  UINT count = 0;
  if (SUCCEEDED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &all)) && SUCCEEDED(all->GetCount(&count))) {
    for (UINT i = 0; i < count; ++i) {
      IMMDevice* device = nullptr;
      IPropertyStore* store = nullptr;
      if (SUCCEEDED(all->Item(i, &device)) && SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR)
          names.push_back(QString::fromWCharArray(value.pwszVal).toStdString());
        PropVariantClear(&value);
        store->Release();
      }
      if (device) device->Release();
    }
  }
  if (all) all->Release();
  enumerator->Release();
  return names;
}

bool StartsWithOneOf(const QString& item, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (item.startsWith(QString::fromStdString(n) + ", channel ")) return true;
  return false;
}

TEST(StreamerModulePage, ListsWinesEndpointsAndTheStoredChoiceOpensAStreamerThatPlaysOnIt) {
  if (AudioDir().empty()) GTEST_SKIP() << "ZARVEL_WINE_AUDIO_DIR is not set: scripts/windows-build.sh --test sets up "
                                          "wine's ALSA device and names it";
  const std::vector<std::string> render = EndpointNames(eRender), capture = EndpointNames(eCapture);
  ASSERT_FALSE(render.empty()) << "wine lists no playback endpoint";
  ASSERT_FALSE(capture.empty()) << "wine lists no capture endpoint";
  std::printf("wine's endpoints: playback '%s', capture '%s'\n", render[0].c_str(), capture[0].c_str());

  AudioSettings settings;
  settings.mode = 3;
  bool shown = false;
  OnNextModal([&](QWidget* w) {
    auto* endpoints = w->findChild<QComboBox*>("wasapiEndpoints");
    auto* first = w->findChild<QComboBox*>("wasapiInput0");
    auto* last = w->findChild<QComboBox*>("wasapiInput1");
    auto* left = w->findChild<QComboBox*>("wasapiOutput0");
    auto* right = w->findChild<QComboBox*>("wasapiOutput1");
    shown = endpoints && first && last && left && right;
    if (!shown) {
      ADD_FAILURE() << "the module's page, not the placeholder";
      Click(w, 2);
      return;
    }
    ASSERT_EQ(endpoints->count(), 1) << "one driver: the default endpoints";
    const QString both = endpoints->itemText(0);
    std::printf("endpoints: '%s'; first input '%s'; left output '%s' of %d\n", both.toStdString().c_str(),
                first->itemText(0).toStdString().c_str(), left->itemText(0).toStdString().c_str(), left->count());
    bool named = false;
    for (const std::string& r : render)
      for (const std::string& c : capture)
        named = named || both == QString::fromStdString("default endpoints: " + r + " / " + c);
    EXPECT_TRUE(named) << both.toStdString();
    // Wine's mixer is stereo both ways: each channel by its endpoint's name.
    ASSERT_GE(first->count(), 2);
    ASSERT_GE(left->count(), 2);
    EXPECT_EQ(last->count(), first->count());
    EXPECT_EQ(right->count(), left->count());
    for (int i = 0; i < first->count(); ++i) EXPECT_TRUE(StartsWithOneOf(first->itemText(i), capture)) << i;
    for (int i = 0; i < left->count(); ++i) EXPECT_TRUE(StartsWithOneOf(left->itemText(i), render)) << i;
    EXPECT_TRUE(first->itemText(1).endsWith(", channel 2"));
    ExpectAccessible(w);
    // The second capture channel alone; the outputs crossed.
    first->setCurrentIndex(1);
    last->setCurrentIndex(1);
    left->setCurrentIndex(1);
    right->setCurrentIndex(0);
    Click(w, 1);
  });
  guiclient::RunAudioConfigWnd(nullptr, settings);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(SaveAudioSettings(settings));
  AudioSettings stored;
  LoadAudioSettings(stored);
  EXPECT_EQ(stored.mode, 3);
  const std::string text = AsioConfigurationText(stored);
  EXPECT_EQ(text, "0:1,1:1,0");

  // Capture fed the tone on its second channel only; the streamer plays the
  // tone on its first output, which the choice sends to the second channel.
  WriteCaptureTone(AudioDir() + "/capture.raw", 10, 0.0f, kLevel);
  std::remove((WinePath(AudioDir()) + "\\played.wav").c_str());
  g_phase.store(0);
  g_toneOutputs.store(1u);
  g_captured.assign(kRate * 3, 0.0f);
  g_capturedFrames.store(0);
  AudioStreamer* s = CreateAsioStreamer(text.c_str(), PlayToneKeepInput);
  ASSERT_NE(s, nullptr) << text;
  EXPECT_EQ(s->m_inputChannels, 1);
  const int streamerRate = s->m_sampleRate;
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  delete s;

  std::vector<float> played[2];
  int rate = 0;
  for (int c = 0; c < 2; ++c)
    ASSERT_TRUE(ReadPlayed(AudioDir() + "/played.wav", c, &played[c], &rate)) << "nothing played into the device";
  const ToneFound out = FindTone(played[1], rate);
  std::printf("played: tone %.2f Hz, peak %.4f on the second channel; peak %.4f on the first\n", out.frequency,
              out.peak, Peak(played[0]));
  EXPECT_EQ(out.soundingFrames, static_cast<size_t>(rate));
  EXPECT_NEAR(out.frequency, kTone, 2.0);
  EXPECT_NEAR(out.peak, kLevel, 0.02);
  EXPECT_LT(Peak(played[0]), 0.01) << "the first channel was not chosen for the tone";

  g_captured.resize(g_capturedFrames.load());
  const ToneFound in = FindTone(g_captured, streamerRate);
  std::printf("captured: tone %.2f Hz, peak %.4f over %zu frames\n", in.frequency, in.peak, in.soundingFrames);
  // The tolerance of the module's capture under wine (see test_audio_system).
  EXPECT_NEAR(in.frequency, kTone, 25.0);
  EXPECT_NEAR(in.peak, kLevel, 0.02);
}

}  // namespace
