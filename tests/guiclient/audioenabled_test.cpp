// The master strip's "Audio enabled" against devices that fail to open or
// stop calling back: a simulated kernel-streaming card whose clock the test
// plays, and WaveOut on a machine without a sound card.
#include <QLabel>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "audio/audiodevice.h"
#include "client/chatlines.h"
#include "guiclient/chatwnd.h"
#include "desktop.h"
#include "guiclient/channellistwnd.h"
#include "ks/ksstreamer.h"
#include "ks/simcard.h"
#include "platform/environment.h"
#include "toolkit/configattribute.h"

using namespace desktoptest;
using guiclient::g_mainwnd;
using platform::SimKsApi;

namespace {

SimKsApi* g_card = nullptr;
AudioStreamer* OnTheSimulatedCard(int rate, int bits, int* count, int* size, AudioProcessCallback cb) {
  return KsStreamer::Create(rate, bits, count, size, cb, *g_card);
}

QAbstractButton* AudioEnabled() {
  auto* master =
      dynamic_cast<QWidget*>(g_mainwnd->ChannelList()->Mixer().Strips().OfKind(guiclient::kStripMaster).at(0));
  return Control<QAbstractButton>(master, 1053);
}
void Tick() { QTest::mouseClick(AudioEnabled(), Qt::LeftButton, {}, QPoint(4, 4)); }
std::string LastChatLine() {
  const auto& lines = guiclient::ChatHistory().Lines();
  return lines.empty() ? "" : lines.back();
}

// Starts the client on mode (the dialog at start chooses it).
void StartOn(int mode) {
  Start([mode](QWidget* dialog) {
    Control<QComboBox>(dialog, 1024)->setCurrentIndex(mode);
    Click(dialog, 1);
  });
}

}  // namespace

// The card delivers blocks for a while, then its clock stops: a second
// later audio is stopped, said and unticked.
TEST(AudioEnabled, ADeviceThatStopsCallingBackForASecondIsAudioStopped) {
  SimKsApi card;
  card.m_filters = {kstest::Card("sim:card")};
  g_card = &card;
  SetKsStreamerCreate(OnTheSimulatedCard);
  StartOn(0);
  Tick();
  ASSERT_NE(g_audio, nullptr);
  ASSERT_TRUE(AudioEnabled()->isChecked());
  std::atomic<bool> running{true};
  std::thread clock([&] {
    const std::vector<char> block(512, 0);
    while (running.load()) {
      if (platform::SimKsStream* in = card.Capture()) in->CompleteCapture(block.data(), 512);
      if (platform::SimKsStream* out = card.Render()) out->PlayQueued();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Blocks keep coming: nothing is said over three status ticks.
  QTest::qWait(1600);
  EXPECT_EQ(g_mainwnd->StatusPaneText(0), "Not connected.");
  EXPECT_NE(g_audio, nullptr);
  running.store(false);
  clock.join();
  EXPECT_TRUE(WaitUntil([] { return g_mainwnd->StatusPaneText(0).startsWith("Audio stopped: "); }, 5000))
      << g_mainwnd->StatusPaneText(0).toStdString();
  EXPECT_EQ(LastChatLine(), "*** " + g_mainwnd->StatusPaneText(0).toStdString());
  EXPECT_EQ(g_audio, nullptr);
  EXPECT_TRUE(WaitUntil([] { return !AudioEnabled()->isChecked(); }));
  guiclient::StopClient();
  SetKsStreamerCreate(nullptr);
}

// Ticked means a device is open: a tick that opens nothing goes off again,
// and the status line and the chat say why.
TEST(AudioEnabled, ATickThatOpensNoDeviceGoesOffAndSaysWhy) {
  // No card of any kind: ALSA finds no device behind its default.
  platform::SetEnvironmentValue("HOME", testsupport::Scratch().c_str());
  SimKsApi none;
  g_card = &none;
  SetKsStreamerCreate(OnTheSimulatedCard);
  const struct {
    const char* name;
    int mode;
  } cases[] = {{"Kernel Streaming", 0}, {"WaveOut", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOn(c.mode);
    Tick();
    EXPECT_EQ(g_audio, nullptr);
    EXPECT_FALSE(AudioEnabled()->isChecked()) << "no device opened";
    EXPECT_TRUE(g_mainwnd->StatusPaneText(0).startsWith("The audio device could not be opened"))
        << g_mainwnd->StatusPaneText(0).toStdString();
    EXPECT_EQ(LastChatLine(), "*** " + g_mainwnd->StatusPaneText(0).toStdString());
    guiclient::StopClient();
  }
  SetKsStreamerCreate(nullptr);
}
