// The desktop client as a process of its own, with a scripted user at the
// keyboard: the program's own start, message loop and shutdown
// (guiclient::RunClientProgram, as the client's main runs them), on the
// offscreen platform. The user answers the audio dialog of the start with the
// external streamer module, connects through the connect dialog to the server
// given as the only argument, as "alice", anonymously, and then leaves the
// client alone. What it sees goes to standard error, one line each:
// "status: TEXT" whenever the status line changes, "session: FOLDER" once a
// session folder is open.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/sessionmanager.h"
#include "guiclient/app.h"
#include "guiclient/chatwnd.h"
#include "guiclient/mainwnd.h"
#include "support/qtmodal.h"
#include "toolkit/dialogtemplate.h"

namespace {

using guiclient::g_mainwnd;

void Click(QWidget* window, int id) {
  if (auto* b = toolkit::FindControl<QAbstractButton>(window, id)) b->click();
}

void Say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Say("usage: desktop-user SERVER");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string server = argv[1];
  QApplication app(argc, argv);
  testsupport::OnNextModal([server](QWidget* audio) {
    toolkit::FindControl<QComboBox>(audio, 1024)->setCurrentIndex(3);
    Click(audio, 1);
    // Once the start is over (no dialog open, the chat docked), connect.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, server] {
      if (!g_mainwnd || !guiclient::g_chatwnd || QApplication::activeModalWidget()) return;
      poll->stop();
      poll->deleteLater();
      testsupport::OnNextModal([server](QWidget* login) {
        toolkit::FindControl<QComboBox>(login, 1023)->lineEdit()->setText(QString::fromStdString(server));
        toolkit::FindControl<QLineEdit>(login, 1022)->setText("alice");
        Click(login, 1);
      });
      g_mainwnd->SendCommand(guiclient::MainWnd::kConnect);
    });
    poll->start(20);
  });
  QTimer watch;
  auto shown = std::make_shared<std::string>();
  auto session = std::make_shared<std::string>();
  QObject::connect(&watch, &QTimer::timeout, [shown, session] {
    if (!g_mainwnd) return;
    const std::string status = g_mainwnd->StatusPaneText(0).toStdString();
    if (status != *shown) Say("status: " + (*shown = status));
    if (guiclient::in_session && guiclient::g_sessionDir != *session) Say("session: " + (*session = guiclient::g_sessionDir));
  });
  watch.start(50);
  return guiclient::RunClientProgram();
}
