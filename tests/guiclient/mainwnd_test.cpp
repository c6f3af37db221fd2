// The desktop client's start, main window, menus and settings, on the
// offscreen platform; each case is a process of its own with a fresh
// settings folder.
#include <QDockWidget>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>

#include "audio/audiodevice.h"
#include "client/chatlines.h"
#include "desktop.h"
#include "engine/intervalclient.h"
#include "guiclient/channellistwnd.h"
#include "guiclient/chatwnd.h"
#include "mixerdrive.h"
#include "toolkit/configattribute.h"

using namespace desktoptest;
using guiclient::g_client;
using guiclient::g_mainwnd;
using guiclient::MainWnd;

namespace {

// With no lines yet this gives "" rather than calling back() on an empty list, so a comparison
// fails cleanly.
std::string LastChatLine() {
  const auto& lines = guiclient::ChatHistory().Lines();
  return lines.empty() ? "" : lines.back();
}

// Callers pass a default that differs from the value they expect, so a check can't pass on the
// default alone.
int Setting(const char* name, int def) { return toolkit::IntAttribute(name, def).Get(); }

}  // namespace

// The lambda runs inside Start, while the audio dialog is still open, so it sees the half-built
// client: the window and the engine exist, the menus do not. The checks after Start see the
// finished one.
TEST(MainWindow, TheFirstStartShowsTheAudioDialogBeforeTheMenusAndOpensAtTheDefaults) {
  // The default position and size checked below hold only when no earlier settings are read.
  ASSERT_FALSE(std::filesystem::exists(SettingsFile()));
  bool asked = false;
  Start([&](QWidget* dialog) {
    asked = true;
    EXPECT_EQ(dialog->windowTitle(), "ZARVEL audio I/O configuration");
    ASSERT_NE(g_mainwnd, nullptr);
    EXPECT_TRUE(g_mainwnd->menuBar()->actions().isEmpty()) << "the menus come after the audio dialog";
    EXPECT_EQ(g_mainwnd->frameGeometry(), QRect(32, 32, 800, 420));
    EXPECT_NE(g_client, nullptr);
    Click(dialog, 2);
  });
  // Without this flag the test would pass if the dialog never opened, since the checks inside the
  // lambda would just not run.
  EXPECT_TRUE(asked);
  EXPECT_EQ(g_mainwnd->windowTitle(), "Brisol Zarvel Client v0.04a ALPHA");
  EXPECT_EQ(g_mainwnd->StatusPaneText(0), "Not connected.");
  ASSERT_NE(g_mainwnd->ChatDock(), nullptr);
  EXPECT_EQ(g_mainwnd->ChatDock()->windowTitle(), "Chat dock");
  EXPECT_EQ(g_mainwnd->dockWidgetArea(g_mainwnd->ChatDock()), Qt::BottomDockWidgetArea);
  EXPECT_TRUE(g_mainwnd->ChatDock()->isVisible());
  // The engine holds the window as a plain void pointer. The cast goes through QWidget first
  // because a base class can have another address than the whole object, and the pointers are
  // compared as stored.
  EXPECT_EQ(g_client->m_licenseUser, static_cast<void*>(static_cast<QWidget*>(g_mainwnd)));
  EXPECT_NE(g_client->m_chatCallback, nullptr);
  EXPECT_EQ(g_client->m_autoSubscribe, 1);
  EXPECT_EQ(g_client->m_saveLocalIntervals.load(), 1);
  EXPECT_EQ(g_client->m_metronomeMute.load(), 1);
  ExpectAccessible(g_mainwnd);
  // Stopping clears both globals and writes the settings file, so the file is looked for only
  // after this call.
  guiclient::StopClient();
  EXPECT_EQ(g_client, nullptr);
  EXPECT_EQ(g_audio, nullptr);
  EXPECT_TRUE(std::filesystem::exists(SettingsFile())) << "shutdown writes the settings";
}

TEST(MainWindow, TheMenusStandInTheirOrderAndSendTheirCommands) {
  Start();
  // Each item is its text and the command number kept in the action's data. The number -1 marks a
  // separator, whose text is not compared.
  const std::vector<std::pair<QString, std::vector<std::pair<QString, int>>>> expected = {
      {"&Connection", {{"&Connect to server...", 0}, {"&Disconnect", 1}, {"", -1}, {"&Exit", 2}}},
      {"C&hannels", {{"&Add local channel", 3}}},
      {"&Options", {{"&Settings...", 8}, {"&Audio configuration...", 5}, {"&Chat window", 10}}},
      {"&Help", {{"&About...", 9}}},
  };
  const QList<QAction*> menus = g_mainwnd->menuBar()->actions();
  // The sizes are asserted, not just expected, because the loops index both lists side by side and
  // would run past the shorter one.
  ASSERT_EQ(menus.size(), static_cast<int>(expected.size()));
  for (size_t m = 0; m < expected.size(); ++m) {
    EXPECT_EQ(menus[m]->text(), expected[m].first);
    const QList<QAction*> items = menus[m]->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<int>(expected[m].second.size()));
    for (int i = 0; i < items.size(); ++i) {
      if (expected[m].second[static_cast<size_t>(i)].second < 0) {
        EXPECT_TRUE(items[i]->isSeparator());
        continue;
      }
      EXPECT_EQ(items[i]->text(), expected[m].second[static_cast<size_t>(i)].first);
      EXPECT_EQ(items[i]->data().toInt(), expected[m].second[static_cast<size_t>(i)].second);
    }
  }

  // "&Disconnect" while not connected still says so in the chat.
  g_mainwnd->FindCommand(MainWnd::kDisconnect)->trigger();
  EXPECT_EQ(LastChatLine(), "*** Disconnected from server.");

  // "&About...": version and OK.
  OnNextModal([](QWidget* about) {
    EXPECT_EQ(Control<QLabel>(about, 1084)->text(), "Version v0.04a ALPHA");
    Screenshot(about, "about");
    Click(about, 1);
  });
  g_mainwnd->FindCommand(MainWnd::kAbout)->trigger();

  // "&Audio configuration...": the dialog, with no device to close first.
  bool audio = false;
  // The handler has to be in place before the trigger: the dialog is modal, so the trigger comes
  // back only after the handler has closed it.
  OnNextModal([&](QWidget* dialog) {
    audio = dialog->windowTitle() == "ZARVEL audio I/O configuration";
    Click(dialog, 2);
  });
  g_mainwnd->FindCommand(MainWnd::kAudioConfiguration)->trigger();
  EXPECT_TRUE(audio);

  // "&Connect to server...": disconnects first; cancelled, nothing connects.
  guiclient::ChatHistory().AddLine(nullptr, "marker");
  bool login = false;
  OnNextModal([&](QWidget* dialog) {
    login = dialog->windowTitle() == "Log in to Zarvel server";
    Click(dialog, 2);
  });
  g_mainwnd->FindCommand(MainWnd::kConnect)->trigger();
  EXPECT_TRUE(login);
  // The earlier "&Disconnect" left this same line last in the chat. The marker added since then
  // makes sure that this one is new and comes from the connect command.
  EXPECT_EQ(LastChatLine(), "*** Disconnected from server.");
  EXPECT_EQ(g_client->GetStatus(), 1);

  // "&Add local channel": channel 0, then 1.
  g_mainwnd->FindCommand(MainWnd::kAddLocalChannel)->trigger();
  g_mainwnd->FindCommand(MainWnd::kAddLocalChannel)->trigger();
  // EnumLocalChannels takes a position and gives the channel index found there, so 0 and 1 show
  // that the two adds took the lowest indexes in turn.
  EXPECT_EQ(g_client->EnumLocalChannels(0), 0);
  EXPECT_EQ(g_client->EnumLocalChannels(1), 1);
  EXPECT_STREQ(g_client->GetLocalChannelInfo(1), "chan");

  // Closing the chat stores 0; "&Chat window" brings it back and stores 1.
  g_mainwnd->ChatDock()->close();
  // Closing only hides the dock. The same object is asked again here and shown once more by the
  // menu command.
  EXPECT_FALSE(g_mainwnd->ChatDock()->isVisible());
  EXPECT_EQ(Setting("Chat was showing", 1), 0);
  g_mainwnd->FindCommand(MainWnd::kChatWindow)->trigger();
  EXPECT_TRUE(g_mainwnd->ChatDock()->isVisible());
  EXPECT_EQ(Setting("Chat was showing", 0), 1);

  // "&Exit" ends the message loop with 0.
  QEventLoop loop;
  // The command is queued so that it runs once exec has started. Triggered before that, it would
  // find no running loop to end.
  QTimer::singleShot(0, [] { g_mainwnd->FindCommand(MainWnd::kExit)->trigger(); });
  EXPECT_EQ(loop.exec(), 0);
  guiclient::StopClient();
}

TEST(MainWindow, AConnectWithoutAnAudioDeviceSaysSoAndLeavesTheEngineUnconnected) {
  Start();
  toolkit::StringAttribute("Last server", "").Set("127.0.0.1:1");
  std::string text, caption;
  OnNextModal([&](QWidget* login) {
    OnNextModal([&](QWidget* box) {
      caption = box->windowTitle().toStdString();
      if (auto* b = qobject_cast<QMessageBox*>(box)) text = b->text().toStdString();
      QTest::keyClick(box, Qt::Key_Return);
    });
    Click(login, 1);
  });
  g_mainwnd->SendCommand(MainWnd::kConnect);
  EXPECT_EQ(caption, "Error opening audio device");
  EXPECT_EQ(text.rfind("The audio device could not be opened: no sound card offers capture through Kernel Streaming.", 0),
            0u)
      << text;
  EXPECT_EQ(g_client->GetStatus(), 1);
  EXPECT_EQ(guiclient::g_lastServer, "127.0.0.1:1");
  guiclient::StopClient();
}

// Position and size are stored separately. The test puts false values in the settings that a step
// should leave alone, then checks that they are still there after the step.
TEST(MainWindow, AMoveStoresOnlyThePositionAndTheSettingsSurviveARestart) {
  Start();
  EXPECT_EQ(g_mainwnd->frameGeometry(), QRect(32, 32, 800, 420));
  // Marks in the size settings show whether a move touches them.
  toolkit::IntAttribute("Main window W", 800).Set(1234);
  toolkit::IntAttribute("Main window H", 420).Set(4321);
  g_mainwnd->move(100, 60);
  // The new position is stored when the move event is handled, not inside move(), so the test
  // waits for X. Y can then be read at once.
  ASSERT_TRUE(WaitUntil([] { return Setting("Main window X pos", 0) == 100; }));
  EXPECT_EQ(Setting("Main window Y pos", 0), 60);
  EXPECT_EQ(Setting("Main window W", -1), 1234) << "a move alone does not store the size";
  EXPECT_EQ(Setting("Main window H", -1), 4321);
  // The same trick the other way round: -7 is not where the window stands, so it survives only if
  // the resize leaves the position alone.
  toolkit::IntAttribute("Main window X pos", 32).Set(-7);
  g_mainwnd->resize(700, 500);
  // The settings hold the outer size with the frame, which can be larger than the 700 by 500 asked
  // for, so the expected values come from the window itself.
  const QSize outer = g_mainwnd->frameGeometry().size();
  ASSERT_TRUE(WaitUntil([&] { return Setting("Main window W", 0) == outer.width(); }));
  EXPECT_EQ(Setting("Main window H", 0), outer.height());
  EXPECT_EQ(Setting("Main window X pos", 0), -7) << "a resize in place does not store the position";
  // A real move replaces the -7 mark, so that the file ends up with a position the restart can be
  // checked against.
  g_mainwnd->move(120, 70);
  ASSERT_TRUE(WaitUntil([] { return Setting("Main window X pos", 0) == 120; }));
  g_mainwnd->ChatDock()->close();
  toolkit::BoolAttribute("Timestamp chat lines", true).Set(false);
  toolkit::StringAttribute("Previous servers", "").Set("a.example|b.example");
  toolkit::StringAttribute("Last username", "").Set("bob");
  guiclient::StopClient();

  // The file is read after StopClient, because the shutdown writes the values changed above.
  const std::string file = ReadText(SettingsFile());
  // Kept in a named string because the list below holds only a pointer to its text.
  const std::string height = "name=\"Main window H\" value=\"" + std::to_string(outer.height()) + "\"";
  for (const char* entry : {"name=\"Main window X pos\" value=\"120\"", height.c_str(),
                            "name=\"Chat was showing\" value=\"0\"", "name=\"Timestamp chat lines\" value=\"0\"",
                            "name=\"Previous servers\" value=\"a.example|b.example\"",
                            "name=\"Last username\" value=\"bob\""})
    EXPECT_NE(file.find(entry), std::string::npos) << entry << "\n" << file;

  toolkit::IntAttribute("Main window X pos", 32).Set(5);  // in memory only: the restart reads the file
  Start();
  // The position and the outer size both come back, so the frame is not added a second time on
  // restart.
  EXPECT_EQ(g_mainwnd->frameGeometry(), QRect(QPoint(120, 70), outer));
  EXPECT_TRUE(g_mainwnd->ChatDock()->isVisible()) << "the chat shows at every start";
  guiclient::ChatHistory().m_now = 1;
  guiclient::g_chatwnd->AddLine("bob", "hi");
  // The whole line is compared, so a time stamp in front of the name would fail it.
  EXPECT_EQ(LastChatLine(), "<bob> hi") << "time stamps stay off";
  guiclient::StopClient();
}

// A saved frame larger than the screen it opens on (saved at another scale,
// or on a larger screen) is brought within the screen's free area, moved
// only as far as it must be.
TEST(MainWindow, TheSavedGeometryIsKeptWithinTheScreen) {
  Start();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  guiclient::StopClient();
  const QPoint at = screen.topLeft() + QPoint(40, 30);
  const QSize small(screen.width() / 2, screen.height() / 2);
  struct Case {
    const char* what;
    QRect saved, shown;
  } cases[] = {
      {"far too large", QRect(at, QSize(3772, 2150)), screen},
      {"fits where it is", QRect(at, small), QRect(at, small)},
      {"fits once moved", QRect(screen.topLeft() + QPoint(screen.width() - small.width() / 2, 30), small),
       QRect(QPoint(screen.right() - small.width() + 1, at.y()), small)},
      {"off the top left", QRect(screen.topLeft() - QPoint(500, 400), small), QRect(screen.topLeft(), small)},
  };
  for (const Case& c : cases) {
    Start();
    toolkit::IntAttribute("Main window X pos", 32).Set(c.saved.x());
    toolkit::IntAttribute("Main window Y pos", 32).Set(c.saved.y());
    toolkit::IntAttribute("Main window W", 800).Set(c.saved.width());
    toolkit::IntAttribute("Main window H", 420).Set(c.saved.height());
    guiclient::StopClient();
    Start();
    EXPECT_EQ(g_mainwnd->frameGeometry(), c.shown) << c.what;
    EXPECT_TRUE(screen.contains(g_mainwnd->frameGeometry())) << c.what;
    guiclient::StopClient();
  }
}

// A settings file too large to read does not stall the start: the user is
// told it was set aside, and the client comes up with its defaults.
TEST(MainWindow, ASettingsFileTooLargeToReadIsSetAsideAndTheUserIsTold) {
  std::filesystem::create_directories(platform::GetSettingsFolder());
  { std::ofstream(SettingsFile()) << "<BrisolXML><configuration><section name=\"public data\">"; }
  std::filesystem::resize_file(SettingsFile(), (64u << 20) + 1);
  QString told, caption;
  OnNextModal([&](QWidget* first) {
    auto* box = qobject_cast<QMessageBox*>(first);
    if (!box) return Click(first, 2);  // straight to the audio dialog: nothing said
    told = box->text();
    caption = box->windowTitle();
    OnNextModal([](QWidget* dialog) { Click(dialog, 2); });  // the audio dialog after it
    box->button(QMessageBox::Ok)->click();
  });
  guiclient::StartClient();
  EXPECT_EQ(caption, "Settings set aside");
  EXPECT_EQ(told, "The settings file brisol.xmlconfig is too large to be read. It has been set aside as "
                  "brisol.xmlconfig.bad, and Zarvel starts with its default settings.");
  EXPECT_TRUE(std::filesystem::exists(SettingsFile() + ".bad"));
  EXPECT_EQ(g_mainwnd->frameGeometry(), QRect(32, 32, 800, 420));
  guiclient::StopClient();
  EXPECT_LT(std::filesystem::file_size(SettingsFile()), 1u << 20) << "the next save starts a new file";
}

// The status line is read as what it says, and a strip's context menu opens
// from the keyboard and stands in the accessibility tree while it shows,
// under the application (where Qt puts every popup's parent). (The Menu key's menu comes from the window system's
// platform, which the end-to-end test on an X server presses.)
TEST(MainWindow, AReaderHearsTheStatusLineAndOpensAStripsMenuWithShiftF10) {
  Start();
  EXPECT_EQ(SpokenName(g_mainwnd->statusBar()->findChild<QLabel*>("pane0")), "Not connected.");
  g_mainwnd->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(g_mainwnd));
  QWidget* local = mixertest::StripOfKind(*g_mainwnd->ChannelList(), guiclient::kStripLocal);
  ASSERT_NE(local, nullptr);
  Control<QWidget>(local, 1013)->setFocus(Qt::TabFocusReason);
  std::vector<std::string> spoken;
  bool underItsParent = false;
  mixertest::NextPopup read([&](QMenu* menu) {
    QAccessibleInterface* popup = FindInTree(QAccessible::queryAccessibleInterface(qApp), QAccessible::PopupMenu);
    if (popup) {
      for (int i = 0; i < popup->childCount(); ++i) spoken.push_back(popup->child(i)->text(QAccessible::Name).toStdString());
      underItsParent = popup->parent() && popup->parent()->indexOfChild(popup) >= 0;
    }
    menu->close();
  });
  QTest::keyClick(g_mainwnd->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(read.Ran()) << "no menu opened";
  ASSERT_GE(spoken.size(), 2u) << "no menu in the tree";
  EXPECT_EQ(spoken[0], "Remove this channel");
  EXPECT_EQ(spoken[1], "Recording source");
  EXPECT_TRUE(underItsParent) << "the menu's parent lists it among its children";
  guiclient::StopClient();
}

// Tab goes through the strips as they stand, top to bottom, and on to the
// chat, also when a strip is added after the chat was made.
TEST(MainWindow, TabFollowsTheStripsTopToBottomAndReachesTheChatLast) {
  Start();
  g_mainwnd->FindCommand(MainWnd::kAddLocalChannel)->trigger();
  QApplication::processEvents();
  g_mainwnd->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(g_mainwnd));
  guiclient::ChannelListWnd& list = *g_mainwnd->ChannelList();
  Control<QWidget>(mixertest::StripOfKind(list, guiclient::kStripMaster), 1053)->setFocus(Qt::TabFocusReason);
  const std::vector<std::string> visited = mixertest::TabWalk(
      [&](QWidget* w) { return guiclient::g_chatwnd->isAncestorOf(w) ? "chat" : mixertest::StripPlace(list, w); },
      "chat");
  EXPECT_EQ(visited, (std::vector<std::string>{"master", "metronome", "local 0", "local 1", "chat"}));
  guiclient::StopClient();
}
