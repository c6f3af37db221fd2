// The desktop client's audio device during a jam, end to end: the JACK
// server under the streamer module goes away and comes back, and the audio
// system is changed while audio is enabled.
#include <QAbstractButton>
#include <QLabel>

#include "audio/audiodevice.h"
#include "e2e/desktopjam.h"
#include "engine/intervalclient.h"
#include "guiclient/channellistwnd.h"

using namespace desktopjam;  // the fixture, the server, the window and its helpers
using guiclient::g_client;

namespace {

QWidget* MasterStrip() {
  return dynamic_cast<QWidget*>(g_mainwnd->ChannelList()->Mixer().Strips().OfKind(guiclient::kStripMaster).at(0));
}
QAbstractButton* AudioEnabled() { return Control<QAbstractButton>(MasterStrip(), 1053); }

// The clock the master strip shows, and the engine's under it, move on.
bool ClockMoves() {
  const unsigned before = g_client->GetElapsedMs();
  const QString shown = Control<QLabel>(MasterStrip(), 1083)->text();
  return WaitUntil([&] {
    return g_client->GetElapsedMs() > before + 500 && Control<QLabel>(MasterStrip(), 1083)->text() != shown;
  }, 10000);
}

// Picks the audio system in the configuration dialog the next modal window is.
std::function<void(QWidget*)> ChooseAudioSystem(int mode) {
  return [mode](QWidget* dialog) {
    Control<QComboBox>(dialog, 1024)->setCurrentIndex(mode);
    Click(dialog, 1);
  };
}

}  // namespace

TEST_F(DesktopJam, AJackServerThatGoesMidJamIsAudioStoppedAndTickingAudioEnabledOpensItAgain) {
  testsupport::ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  ConnectThroughTheDialog(address);
  const std::string connected = "Connected to " + address + " (alice@anon) 240 BPM, 4 BPI";
  ASSERT_TRUE(WaitForStatus(connected)) << g_mainwnd->StatusPaneText(0).toStdString();
  EXPECT_TRUE(AudioEnabled()->isChecked()) << "a device is open";
  ASSERT_TRUE(ClockMoves());

  m_jack.Stop();
  ASSERT_TRUE(WaitUntil([] { return g_mainwnd->StatusPaneText(0).startsWith("Audio stopped: "); }, 10000))
      << g_mainwnd->StatusPaneText(0).toStdString();
  const QString notice = g_mainwnd->StatusPaneText(0);
  EXPECT_NE(notice.toStdString(), std::string("Audio stopped: ") + kAudioSilentReason) << "told by the JACK server";
  EXPECT_TRUE(ChatText().endsWith("*** " + notice)) << ChatText().toStdString();
  EXPECT_EQ(g_audio, nullptr) << "the dead device is closed";
  EXPECT_TRUE(WaitUntil([] { return !AudioEnabled()->isChecked(); })) << "no device is open";
  // The notice stands while the session goes on without audio.
  QTest::qWait(1200);
  EXPECT_EQ(g_mainwnd->StatusPaneText(0), notice);
  EXPECT_EQ(g_client->GetStatus(), 0) << "still in the jam";
  Screenshot(g_mainwnd, "audio-stopped");

  ASSERT_TRUE(m_jack.Start(48000, 256)) << "no JACK server the second time";
  QTest::mouseClick(AudioEnabled(), Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_NE(g_audio, nullptr) << "ticking opens the device again";
  EXPECT_TRUE(AudioEnabled()->isChecked());
  EXPECT_TRUE(WaitForStatus(connected)) << g_mainwnd->StatusPaneText(0).toStdString();
  EXPECT_TRUE(ClockMoves()) << "audio runs again";
}

TEST_F(DesktopJam, ChangingTheAudioSystemWhileAudioIsEnabledOpensTheNewOne) {
  // WaveOut reaches the JACK server through ALSA's default device here.
  // Changed while nothing is open, nothing opens.
  OnNextModal(ChooseAudioSystem(2));
  g_mainwnd->SendCommand(MainWnd::kAudioConfiguration);
  EXPECT_EQ(g_audio, nullptr);
  EXPECT_FALSE(AudioEnabled()->isChecked());
  QTest::mouseClick(AudioEnabled(), Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_NE(g_audio, nullptr) << g_mainwnd->StatusPaneText(0).toStdString();
  EXPECT_STREQ(g_audio->InputChannelName(0), "Left") << "WaveOut's streamer";
  ASSERT_TRUE(AudioEnabled()->isChecked());

  // To the JACK module while enabled: the device in use is closed on OK, and the new one opens.
  OnNextModal([](QWidget* box) {
    OnNextModal(ChooseAudioSystem(3));
    QTest::keyClick(box, Qt::Key_Return);
  });
  g_mainwnd->SendCommand(MainWnd::kAudioConfiguration);
  ASSERT_NE(g_audio, nullptr) << "nothing opened after the change";
  EXPECT_STREQ(g_audio->InputChannelName(0), "system:capture_1") << "the JACK module's streamer";
  EXPECT_TRUE(WaitUntil([] { return AudioEnabled()->isChecked(); })) << "the switch follows the device";
}
