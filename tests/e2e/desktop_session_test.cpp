// The session folder as the desktop client's user meets it: where the jam is
// recorded, what is said when recording fails, and what a connection that
// never got in leaves behind. A real zarvel-server on loopback, the audio
// through the external streamer module on a JACK server with the dummy
// driver.
#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "client/sessionmanager.h"
#include "e2e/desktopjam.h"
#include "engine/intervalclient.h"
#include "support/smalldisk.h"

using namespace desktoptest;
using desktopjam::DesktopJam;
using desktopjam::StartServer;
using guiclient::g_client;
using guiclient::g_mainwnd;
using guiclient::MainWnd;
using testsupport::ChildProcess;
namespace fs = std::filesystem;

namespace {

// Stands in for the desktop's file manager: QDesktopServices hands it every
// file URL the client asks to open.
class FolderOpener : public QObject {
  Q_OBJECT
 public:
  FolderOpener() { QDesktopServices::setUrlHandler("file", this, "open"); }
  ~FolderOpener() override { QDesktopServices::unsetUrlHandler("file"); }
  std::vector<std::string> m_opened;
 public slots:
  void open(const QUrl& url) { m_opened.push_back(url.toLocalFile().toStdString()); }
};

QAbstractButton* RecordingPane() { return g_mainwnd->findChild<QAbstractButton*>("recordingPane"); }

// The pane shows the whole text, or, where the window is too narrow for it,
// its beginning and end around an ellipsis, within the pane.
void ExpectShows(QAbstractButton* pane, const std::string& whole) {
  const std::string shown = pane->text().toStdString();
  if (shown != whole) {
    const size_t dots = shown.find("\u2026");
    ASSERT_NE(dots, std::string::npos) << shown;
    EXPECT_EQ(whole.rfind(shown.substr(0, dots), 0), 0u) << shown;
    const std::string tail = shown.substr(dots + 3);
    EXPECT_EQ(whole.substr(whole.size() - tail.size()), tail) << shown;
  }
  EXPECT_LE(pane->fontMetrics().horizontalAdvance(pane->text()), pane->width()) << shown;
  EXPECT_LE(pane->geometry().right(), pane->parentWidget()->width()) << "within the status bar";
  const auto* status = pane->parentWidget()->findChild<QLabel*>("pane0");
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->geometry().intersects(pane->geometry())) << "over the connection's status";
}

std::string WithoutSeparator(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string Listing(const std::string& dir) {
  std::string names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    names += fs::relative(e.path(), dir).string() + " (" +
             (e.is_regular_file() ? std::to_string(e.file_size()) : std::string("dir")) + ") ";
  return names;
}

}  // namespace

TEST_F(DesktopJam, TheStatusBarSaysWhereTheSessionIsRecordedAndOpensTheFolder) {
  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  toolkit::BoolAttribute("Write WAV", false).Set(true);
  FolderOpener opener;
  ConnectThroughTheDialog(address);
  ASSERT_TRUE(WaitForStatus("Connected to " + address + " (alice@anon) 240 BPM, 4 BPI"))
      << g_mainwnd->StatusPaneText(0).toStdString();
  ASSERT_EQ(guiclient::in_session, 1);
  const std::string folder = WithoutSeparator(guiclient::g_sessionDir);
  QAbstractButton* pane = RecordingPane();
  ASSERT_NE(pane, nullptr) << "no recording pane in the status bar";
  EXPECT_TRUE(pane->isVisible());
  EXPECT_EQ(pane->accessibleName().toStdString(), "Recording to " + folder);
  ExpectShows(pane, "Recording to " + folder);

  QTest::mouseClick(pane, Qt::LeftButton);
  pane->setFocus();
  QTest::keyClick(pane, Qt::Key_Space);
  EXPECT_EQ(opener.m_opened, (std::vector<std::string>{folder, folder})) << "a click and the keyboard open it";

  // The session ends: the pane no longer claims a recording.
  g_mainwnd->SendCommand(MainWnd::kDisconnect);
  EXPECT_TRUE(pane->isHidden()) << pane->text().toStdString();
}

TEST_F(DesktopJam, ARecordingThatFailsIsShownInTheStatusBarAndTheChat) {
  // A disk of 256 kB: the mix alone fills it within a second of jamming.
  // The mount is this thread's own; the client writes its recordings on it.
  const std::string full = testsupport::Scratch() + "/full";
  testsupport::ThreadSmallDisk disk(full, "size=256k,mode=0700");
  if (!disk.Error().empty()) GTEST_SKIP() << disk.Error();
  toolkit::StringAttribute("Session dir", "").Set(full.c_str());
  toolkit::BoolAttribute("Write WAV", false).Set(true);

  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  ConnectThroughTheDialog(address);
  ASSERT_TRUE(WaitForStatus("Connected to " + address + " (alice@anon) 240 BPM, 4 BPI"))
      << g_mainwnd->StatusPaneText(0).toStdString();
  const std::string folder = guiclient::g_sessionDir;
  ASSERT_TRUE(WaitUntil([] { return !g_client->GetRecordingFailure().empty(); }, 15000)) << Listing(full);
  const std::string failed = "Recording failed: " + g_client->GetRecordingFailure();
  EXPECT_EQ(failed.rfind("Recording failed: " + folder, 0), 0u) << failed;
  EXPECT_NE(failed.find(": No space left on device"), std::string::npos) << failed;

  QAbstractButton* pane = RecordingPane();
  ASSERT_NE(pane, nullptr) << "no recording pane in the status bar";
  EXPECT_TRUE(WaitUntil([&] { return pane->accessibleName().toStdString() == failed; }, 2000))
      << pane->accessibleName().toStdString();
  EXPECT_TRUE(pane->isVisible());
  ExpectShows(pane, failed);
  EXPECT_TRUE(WaitUntil([&] { return ChatText().contains(QString::fromStdString("*** " + failed)); }, 2000))
      << ChatText().toStdString();
  EXPECT_EQ(ChatText().count("Recording failed"), 1) << "said once: " << ChatText().toStdString();
  EXPECT_EQ(g_client->GetStatus(), 0) << "the jam goes on";
  // The failure stays in sight after the session ended.
  Screenshot(g_mainwnd, "main-window-recording-failed");
  g_mainwnd->SendCommand(MainWnd::kDisconnect);
  EXPECT_EQ(pane->accessibleName().toStdString(), failed);
}

TEST_F(DesktopJam, ARefusedLoginLeavesNoSessionFolderBehind) {
  ChildProcess server;
  const std::string address = StartServer(server, {"--anonymous", "no"});
  ASSERT_FALSE(address.empty());
  toolkit::BoolAttribute("Write WAV", false).Set(true);
  ConnectThroughTheDialog(address);
  ASSERT_TRUE(WaitUntil([] { return g_client->GetStatus() == engine::IntervalClient::kStatusAuthRefused; }))
      << g_mainwnd->StatusPaneText(0).toStdString();
  ASSERT_EQ(guiclient::in_session, 1);
  const std::string folder = guiclient::g_sessionDir;
  g_mainwnd->SendCommand(MainWnd::kDisconnect);
  EXPECT_FALSE(fs::exists(folder)) << "left behind: " << Listing(folder);
}

#include "desktop_session_test.moc"
