#pragma once
// The desktop client in a jam on loopback, as the end-to-end window tests
// start it: audio through the external streamer module on a JACK server
// with the dummy driver, a real zarvel-server, the login through the
// connect dialog.
#include <QPlainTextEdit>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio/jackserver.h"
#include "e2e/jampeers.h"
#include "guiclient/chatwnd.h"
#include "guiclient/desktop.h"
#include "support/process.h"
#include "toolkit/configattribute.h"

namespace desktopjam {

using namespace desktoptest;
using guiclient::g_mainwnd;
using guiclient::MainWnd;

// The jam server the peers' tests start, with a topic already set.
inline std::string StartServer(testsupport::ChildProcess& server, std::vector<std::string> extra = {}) {
  extra.insert(extra.begin(), {"--topic", "first"});
  return jampeers::StartServer(server, extra);
}

class DesktopJam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_jack.Start(48000, 256)) << "no JACK server";
    BeforeStart();
    // The first start asks for the audio system: the external streamer.
    Start([](QWidget* dialog) {
      Control<QComboBox>(dialog, 1024)->setCurrentIndex(3);
      Click(dialog, 1);
    });
    ASSERT_NE(g_mainwnd, nullptr);
    toolkit::StringAttribute("Session dir", "").Set((testsupport::Scratch() + "/sessions").c_str());
  }
  void TearDown() override {
    if (g_mainwnd) guiclient::StopClient();
  }
  // What a suite leaves in the settings folder for the client to find.
  virtual void BeforeStart() {}

  // Connects through the dialog as alice (anonymous).
  // then answers the next modal window after the login.
  void ConnectThroughTheDialog(const std::string& server, std::function<void(QWidget*)> then = nullptr) {
    OnNextModal([server, then](QWidget* login) {
      QTest::keyClicks(Control<QComboBox>(login, 1023)->lineEdit(), server.c_str());
      QTest::keyClicks(Control<QLineEdit>(login, 1022), "alice");
      if (then) OnNextModal(then);
      QTest::keyClick(Control<QLineEdit>(login, 1022), Qt::Key_Return);
    });
    g_mainwnd->SendCommand(MainWnd::kConnect);
  }
  // Waits for a status line, remembering every line shown on the way.
  bool WaitForStatus(const std::string& text, int timeoutMs = 15000) {
    return WaitUntil(
        [&] {
          m_statusLines.insert(g_mainwnd->StatusPaneText(0).toStdString());
          return g_mainwnd->StatusPaneText(0).toStdString() == text;
        },
        timeoutMs);
  }
  QString ChatText() const {
    return toolkit::FindControl<QPlainTextEdit>(guiclient::g_chatwnd, 1055)->toPlainText();
  }
  void TypeIntoChat(const char* text) {
    auto* input = Control<QLineEdit>(guiclient::g_chatwnd, 1056);
    QTest::keyClicks(input, text);
    QTest::keyClick(input, Qt::Key_Return);
  }

  JackServer m_jack;
  std::set<std::string> m_statusLines;
};

}  // namespace desktopjam
