// The desktop client end to end, driven as a user would: a zarvel-server on
// loopback, the client's audio through the external streamer module on a
// JACK server with the dummy driver, a zarvel-cli playing a tone into the
// jam, and a JACK client of the test's own listening to the client's output.
#include <QDockWidget>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/audiodevice.h"
#include "client/sessionmanager.h"
#include "codec/audiocheck.h"
#include "e2e/desktopjam.h"
#include "e2e/outputprobe.h"
#include "engine/intervalclient.h"
#include "engine/scriptedpeer.h"
#include "guiclient/channellistwnd.h"
#include "net/messages.h"

using namespace desktoptest;
using desktopjam::DesktopJam;
using desktopjam::OutputProbe;
using desktopjam::StartServer;
using guiclient::g_client;
using guiclient::g_mainwnd;
using guiclient::MainWnd;
using testsupport::ChildProcess;

namespace {

const std::string kBin = ZARVEL_BINARY_DIR;

// The loudest frequency in the output's last second and the level there of
// each tone asked for. The metronome's clicks alone pass a plain peak
// check, so hearing a musician means hearing their tone.
struct Heard {
  int dominant = 0;
  std::vector<std::pair<int, double>> tones;  // Hz, amplitude
  bool Above(double level) const {
    return std::all_of(tones.begin(), tones.end(), [level](const auto& t) { return t.second > level; });
  }
};
Heard Listen(const OutputProbe& probe, std::initializer_list<int> tones) {
  const std::vector<float> s = probe.LastSecond();
  Heard heard{audiocheck::DominantFrequency(s, probe.Rate()), {}};
  for (int hz : tones) heard.tones.emplace_back(hz, audiocheck::Amplitude(s, 0, s.size(), hz, probe.Rate()));
  return heard;
}
std::ostream& operator<<(std::ostream& out, const Heard& h) {
  out << "loudest " << h.dominant << " Hz";
  for (const auto& [hz, amplitude] : h.tones) out << "; " << hz << " Hz at " << amplitude;
  return out;
}
// A tone of 0.5 through a remote strip and master at their default volume
// (slider 39, a gain of 0.469 each) plays at about 0.11.
constexpr double kHeardLevel = 0.08;

}  // namespace

TEST_F(DesktopJam, ConnectsChatsHearsTheOtherAndFallsSilentWhenTheServerGoes) {
  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  ConnectThroughTheDialog(address);
  ASSERT_NE(g_audio, nullptr) << "mode 3 opened the streamer";
  EXPECT_TRUE(g_audioFeedEnabled.load());
  const std::string connected = "Connected to " + address + " (alice@anon) 240 BPM, 4 BPI";
  ASSERT_TRUE(WaitForStatus(connected)) << g_mainwnd->StatusPaneText(0).toStdString();
  for (const std::string& line : m_statusLines)
    EXPECT_EQ(line.find("120 BPM"), std::string::npos) << "the engine's defaults shown as the server's: " << line;
  ASSERT_EQ(guiclient::in_session, 1) << "recording a session";
  EXPECT_EQ(g_mainwnd->windowTitle().toStdString(), "Brisol Zarvel Client v0.04a ALPHA - " + guiclient::g_sessionName);

  // Chat: the server's topic, a message back from the server, a new topic.
  ASSERT_TRUE(WaitUntil([&] { return ChatText().contains("*** Topic is 'first'"); })) << ChatText().toStdString();
  TypeIntoChat("hello <b>all</b>");
  ASSERT_TRUE(WaitUntil([&] { return ChatText().endsWith("<alice@anon> hello <b>all</b>"); })) << ChatText().toStdString();
  TypeIntoChat("/topic jam");
  ASSERT_TRUE(WaitUntil([&] { return guiclient::g_chatwnd->windowTitle() == "ZARVEL chat - jam"; }));
  EXPECT_TRUE(ChatText().endsWith("*** alice@anon sets topic: 'jam'"));

  // A headless client plays a tone into the jam; it is heard one interval later.
  OutputProbe probe;
  ASSERT_TRUE(probe.Open());
  ChildProcess cli;
  ASSERT_TRUE(cli.Start({kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", "bob", "--channel",
                         "tone:440", "--seconds", "30"},
                        true));
  ASSERT_TRUE(WaitUntil([&] { return ChatText().contains("*** bob@anon has joined the server"); }));
  Heard heard;
  ASSERT_TRUE(WaitUntil(
      [&] {
        heard = Listen(probe, {440});
        return heard.dominant == 440 && heard.Above(kHeardLevel);
      },
      15000))
      << heard << "\n" << cli.Log();
  Screenshot(g_mainwnd, "main-window");

  // The audio configuration during a session asks first; Cancel leaves it be.
  std::string caption;
  OnNextModal([&](QWidget* box) {
    caption = box->windowTitle().toStdString();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  g_mainwnd->SendCommand(MainWnd::kAudioConfiguration);
  EXPECT_EQ(caption, "Cannot change audio during session");
  EXPECT_NE(g_audio, nullptr);
  EXPECT_EQ(g_client->GetStatus(), 0);

  // The server goes: the status says so and the output falls silent.
  server.Stop();
  ASSERT_TRUE(WaitForStatus("Disconnected: the server closed the connection"))
      << g_mainwnd->StatusPaneText(0).toStdString();
  EXPECT_FALSE(g_audioFeedEnabled.load());
  EXPECT_NE(g_audio, nullptr) << "the device stays open until the next disconnect";
  QTest::qWait(100);
  probe.Reset();
  QTest::qWait(300);
  EXPECT_EQ(probe.Peak(), 0.0f);
  cli.Stop();
}

TEST_F(DesktopJam, AServerThatStopsAnsweringShowsWhyInTheStatusLineAndSilencesTheOutput) {
  ChildProcess server;
  // Three silent keepalive intervals of one second each drop the connection.
  const std::string address = StartServer(server, {"--keepalive", "1"});
  ASSERT_FALSE(address.empty());
  ConnectThroughTheDialog(address);
  ASSERT_TRUE(WaitForStatus("Connected to " + address + " (alice@anon) 240 BPM, 4 BPI"))
      << g_mainwnd->StatusPaneText(0).toStdString();
  ASSERT_EQ(::kill(server.Pid(), SIGSTOP), 0);
  const bool shown = WaitForStatus("Disconnected: no answer from the server for 3 s");
  const std::string line = g_mainwnd->StatusPaneText(0).toStdString();
  ::kill(server.Pid(), SIGCONT);
  ASSERT_TRUE(shown) << line;
  EXPECT_FALSE(g_audioFeedEnabled.load());
  EXPECT_NE(g_audio, nullptr) << "the device stays open until the next disconnect";
}

TEST_F(DesktopJam, ALicenseDemandingServerAsksFromInsideTheEngineTimerWithoutReenteringIt) {
  const std::string license = testsupport::Scratch() + "/license.txt";
  std::ofstream(license) << "Be <b>nice</b>.\nShare alike.\n";
  ChildProcess server;
  const std::string address = StartServer(server, {"--license", license});
  ASSERT_FALSE(address.empty());
  int guardWhileOpen = -1;
  bool engineTimerRunning = false;
  ConnectThroughTheDialog(address, [&](QWidget* prompt) {
    EXPECT_EQ(prompt->windowTitle(), "Server license agreement");
    EXPECT_EQ(Control<QPlainTextEdit>(prompt, 1018)->toPlainText(), "Be <b>nice</b>.\nShare alike.\n");
    // The prompt runs inside the engine timer's run entry, which stays
    // guarded for as long as it is open.
    QTest::qWait(400);
    guardWhileOpen = guiclient::g_runGuard;
    engineTimerRunning = g_mainwnd->IsTimerRunning(MainWnd::kEngineTimer);
    Click(prompt, 1050);
    Click(prompt, 1);
  });
  ASSERT_TRUE(WaitForStatus("Connected to " + address + " (alice@anon) 240 BPM, 4 BPI"))
      << g_mainwnd->StatusPaneText(0).toStdString() << "\n" << server.Log();
  EXPECT_EQ(guardWhileOpen, 1);
  EXPECT_TRUE(engineTimerRunning);
  EXPECT_EQ(guiclient::g_runGuard, 0);

  // Connecting again disconnects first: cancelled, the client stays disconnected.
  OnNextModal([](QWidget* login) { Click(login, 2); });
  g_mainwnd->SendCommand(MainWnd::kConnect);
  EXPECT_EQ(g_client->GetStatus(), 1);
  EXPECT_EQ(g_audio, nullptr);
  EXPECT_TRUE(WaitForStatus("Not connected."));
  EXPECT_EQ(g_mainwnd->windowTitle(), "Brisol Zarvel Client v0.04a ALPHA") << "the session ended";
}

TEST_F(DesktopJam, TheStatusLineNeverShowsTheEnginesDefaultsAsTheServersTempo) {
  // A server that confirms the login and sends its tempo only a while later.
  enginetest::ScriptedPeer peer;
  ConnectThroughTheDialog(peer.Address());
  ASSERT_TRUE(peer.PumpUntil(*g_client, [&] { return peer.Connected(); }));
  const unsigned char challenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  peer.Send(net::ServerAuthChallenge::Build(challenge, 0, net::kProtocolVersion, nullptr));
  ASSERT_TRUE(peer.Expect(*g_client));
  peer.Send(net::ServerAuthReply::Build(1, "alice", 32));
  ASSERT_TRUE(WaitUntil([] { return g_client->GetStatus() == 0; }));
  WaitForStatus("never", 1600);  // three status ticks while logged in without a tempo
  for (const std::string& line : m_statusLines)
    EXPECT_EQ(line.find("Connected"), std::string::npos) << "shown before the server's tempo: " << line;
  peer.Send(net::ServerConfigChange::Build(100, 8));
  EXPECT_TRUE(WaitForStatus("Connected to " + peer.Address() + " (alice) 100 BPM, 8 BPI"))
      << g_mainwnd->StatusPaneText(0).toStdString();
}

TEST_F(DesktopJam, WhileTheLicensePromptIsOpenTheEngineIsNotEnteredAgain) {
  // The license demand and, right behind it, a chat line: a run entry
  // nested inside the prompt would show the line while the prompt is open.
  enginetest::ScriptedPeer peer;
  bool shownWhileOpen = true;
  int prompts = 0;
  ConnectThroughTheDialog(peer.Address(), [&](QWidget* prompt) {
    ++prompts;
    QTest::qWait(400);  // eight engine timer periods, in the prompt's own loop
    shownWhileOpen = ChatText().contains("behind the license");
    Click(prompt, 1050);
    Click(prompt, 1);
  });
  ASSERT_TRUE(peer.PumpUntil(*g_client, [&] { return peer.Connected(); }));
  const unsigned char challenge[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  peer.Send(net::ServerAuthChallenge::Build(challenge, 1, net::kProtocolVersion, "Be nice."));
  peer.Send(net::ChatMessage::Build("MSG", "server", "behind the license"));
  ASSERT_TRUE(WaitUntil([&] { return ChatText().contains("behind the license"); }));
  EXPECT_EQ(prompts, 1);
  EXPECT_FALSE(shownWhileOpen);
}

TEST_F(DesktopJam, RemoteStripsFollowTwoHeadlessClientsAndUnsubscribingSilencesThem) {
  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  ConnectThroughTheDialog(address);
  ASSERT_TRUE(WaitForStatus("Connected to " + address + " (alice@anon) 240 BPM, 4 BPI"));
  OutputProbe probe;
  ASSERT_TRUE(probe.Open());
  ChildProcess bob, carol;
  for (auto [cli, name, tone] : {std::tuple{&bob, "bob", "tone:440"}, std::tuple{&carol, "carol", "tone:660"}})
    ASSERT_TRUE(cli->Start({kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", name, "--channel", tone,
                            "--seconds", "60"},
                           true));
  guiclient::ChannelListWnd& list = *g_mainwnd->ChannelList();
  auto remotes = [&] { return list.Mixer().Strips().OfKind(guiclient::kStripRemote); };
  auto widget = [&](size_t i) { return dynamic_cast<QWidget*>(remotes().at(i)); };
  ASSERT_TRUE(WaitUntil([&] { return remotes().size() == 2; }, 15000)) << remotes().size();
  std::set<QString> names;
  for (size_t i = 0; i < 2; ++i) names.insert(Control<QLineEdit>(widget(i), 1011)->text());
  EXPECT_EQ(names, (std::set<QString>{"bob@anon", "carol@anon"})) << "the names the server gives";

  // Both meters move once their intervals play.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Control<QProgressBar>(widget(0), 1048)->value() > 0 && Control<QProgressBar>(widget(1), 1048)->value() > 0;
      },
      20000));
  // Both are heard, the metronome playing along.
  Heard heard;
  ASSERT_TRUE(WaitUntil(
      [&] {
        heard = Listen(probe, {440, 660});
        return heard.Above(kHeardLevel);
      },
      5000))
      << heard;

  // The metronome strip's own mute (off by default) wins over "Metronome
  // mute" while the strip exists: mute it there. Unticking "receive" on
  // both then silences the output, and it stays silent for two more
  // intervals (one second each).
  QWidget* metronome = dynamic_cast<QWidget*>(list.Mixer().Strips().OfKind(guiclient::kStripMetronome).at(0));
  QTest::mouseClick(Control<QAbstractButton>(metronome, 1016), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(g_client->m_metronomeMute.load(), 1);
  for (size_t i = 0; i < 2; ++i) QTest::mouseClick(Control<QAbstractButton>(widget(i), 1046), Qt::LeftButton, {}, QPoint(4, 4));
  for (size_t i = 0; i < 2; ++i) EXPECT_FALSE(Control<QAbstractButton>(widget(i), 1046)->isChecked());
  EXPECT_TRUE(WaitUntil(
      [&] {
        probe.Reset();
        QTest::qWait(300);
        return probe.Peak() == 0.0f;
      },
      5000));
  probe.Reset();
  QTest::qWait(2000);
  EXPECT_EQ(probe.Peak(), 0.0f);
  for (size_t i = 0; i < 2; ++i) EXPECT_FALSE(Control<QWidget>(widget(i), 1048)->isEnabled()) << "greyed";

  // They leave: their strips go at the next change of the user list.
  bob.Stop();
  carol.Stop();
  EXPECT_TRUE(WaitUntil([&] { return remotes().empty(); }, 15000)) << remotes().size();
}

TEST_F(DesktopJam, TheStreamerModulesPageListsTheServersPortsAndOkWritesTheFiveSettings) {
  bool shown = false;
  OnNextModal([&](QWidget* dialog) {
    ASSERT_EQ(Control<QComboBox>(dialog, 1024)->currentIndex(), 3);
    auto* first = dialog->findChild<QComboBox*>("jackInput0");
    auto* last = dialog->findChild<QComboBox*>("jackInput1");
    auto* left = dialog->findChild<QComboBox*>("jackOutput0");
    auto* right = dialog->findChild<QComboBox*>("jackOutput1");
    ASSERT_TRUE(first && last && left && right) << "the module's page, not the placeholder";
    shown = true;
    EXPECT_EQ(first->itemText(0), "system:capture_1");
    EXPECT_EQ(left->itemText(1), "system:playback_2");
    ExpectAccessible(dialog);
    Screenshot(dialog, "audio-configuration-jack");
    last->setCurrentIndex(1);
    left->setCurrentIndex(1);
    right->setCurrentIndex(0);
    Click(dialog, 1);
  });
  g_mainwnd->SendCommand(MainWnd::kAudioConfiguration);
  ASSERT_TRUE(shown);
  AudioSettings stored;
  LoadAudioSettings(stored);
  EXPECT_EQ(stored.mode, 3);
  EXPECT_EQ(stored.asio_driver, 0);
  EXPECT_EQ(stored.asio_input0, 0);
  EXPECT_EQ(stored.asio_input1, 1);
  EXPECT_EQ(stored.asio_output0, 1);
  EXPECT_EQ(stored.asio_output1, 0);
}

TEST_F(DesktopJam, NoSessionDirectoryAfterNinetyNineAttemptsSaysSoAndTheJamGoesOnUnrecorded) {
  // A file where the base folder should be: every attempt fails.
  const std::string blocker = testsupport::Scratch() + "/not-a-folder";
  std::ofstream(blocker) << "x";
  toolkit::StringAttribute("Session dir", "").Set((blocker + "/sessions").c_str());
  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  std::string caption, text;
  ConnectThroughTheDialog(address, [&](QWidget* box) {
    caption = box->windowTitle().toStdString();
    if (auto* b = qobject_cast<QMessageBox*>(box)) text = b->text().toStdString();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(caption, "Error creation session recording directory");
  EXPECT_EQ(text, "Error creating session recording directory. Maybe it's in use already? Or is the drive out of "
                  "space?");
  EXPECT_EQ(g_mainwnd->windowTitle(), "Brisol Zarvel Client v0.04a ALPHA") << "no session name";
  EXPECT_TRUE(WaitForStatus("Connected to " + address + " (alice@anon) 240 BPM, 4 BPI"));
}
