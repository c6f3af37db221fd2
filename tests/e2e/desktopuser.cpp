// The desktop client as a process of its own, with a scripted user at the
// keyboard: the program's own start, message loop and shutdown
// (guiclient::RunClientProgram, as the client's main runs them), on the
// offscreen platform on Linux and the windows platform on Windows.
//
//   desktop-user SERVER [--audio MODE] [--rate HZ] [--source INPUT]
//                [--settings DIR] [--session-dir DIR] [--chat TEXT]
//                [--mixer-shot FILE.png]
//
// The user answers the audio dialog of the start with MODE (the external
// streamer module, 3, unless given; a device mode at HZ when given),
// records its local channel from INPUT (a number) when given, connects through the connect dialog to SERVER, as "alice", anonymously,
// once a remote channel's meter moves says TEXT in the chat and saves a
// picture of the mixer, and then leaves the client alone. DIR of
// --settings stands for the user's application-data folder. What it sees
// goes to standard error, one line each: "status: TEXT" whenever the status
// line changes, "session: FOLDER" once a session folder is open, "chat: LINE"
// for each chat line shown, "source: TEXT" with the local channel's source
// once chosen, "mixer: FILE" once the picture is saved.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "client/sessionmanager.h"
#include "client/striporder.h"
#include "guiclient/app.h"
#include "guiclient/channellistwnd.h"
#include "guiclient/chatwnd.h"
#include "guiclient/mainwnd.h"
#include "platform/environment.h"
#include "support/qtmodal.h"
#include "toolkit/configattribute.h"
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

// A remote channel's meter shows a level: what it plays is heard.
bool ARemoteMeterMoves() {
  for (guiclient::Strip* strip : g_mainwnd->ChannelList()->Mixer().Strips().OfKind(guiclient::kStripRemote)) {
    auto* meter = toolkit::FindControl<QProgressBar>(dynamic_cast<QWidget*>(strip), 1048);
    if (meter && meter->value() > 0) return true;
  }
  return false;
}

// The local channel's recording source, chosen as a user without a mouse
// would: the strip's context menu, "Recording source", the input, Return.
// Then "source: TEXT" says what the strip shows.
void ChooseSource(const QString& input) {
  QWidget* strip = nullptr;
  for (guiclient::Strip* s : g_mainwnd->ChannelList()->Mixer().Strips().OfKind(guiclient::kStripLocal))
    strip = strip ? strip : dynamic_cast<QWidget*>(s);
  if (!strip) return Say("source: no local channel");
  auto* poll = new QTimer;
  auto ticks = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, ticks, input] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (++*ticks > 250) {
      poll->stop();
      poll->deleteLater();
      if (menu) menu->close();
      return;
    }
    if (!menu || !menu->isVisible()) return;
    for (QAction* a : menu->actions()) {
      if (a->text() == input) {
        poll->stop();
        poll->deleteLater();
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
      if (a->text() == "Recording source" && a->menu() && !a->menu()->isVisible()) {
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Right);
        return;
      }
    }
  });
  poll->start(20);
  const QPoint at(strip->width() / 2, strip->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Keyboard, at, strip->mapToGlobal(at));
  QApplication::sendEvent(strip, &event);
  QApplication::processEvents();
  Say("source: " + toolkit::FindControl<QLabel>(strip, 1087)->text().toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    Say("usage: desktop-user SERVER [--audio MODE] [--rate HZ] [--source INPUT] [--settings DIR] [--session-dir DIR] [--chat TEXT] "
        "[--mixer-shot FILE]");
    return 2;
  }
  std::map<std::string, std::string> given{{"--audio", "3"}};
  for (int i = 2; i + 1 < argc; i += 2) given[argv[i]] = argv[i + 1];
  const std::string server = argv[1];
#ifndef _WIN32
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  if (given.count("--settings")) platform::SetEnvironmentValue("APPDATA", given["--settings"].c_str());
  QApplication app(argc, argv);
  testsupport::OnNextModal([server, given](QWidget* audio) {
    toolkit::FindControl<QComboBox>(audio, 1024)->setCurrentIndex(std::stoi(given.at("--audio")));
    if (given.count("--rate")) {
      // The device page the mode brought up.
      auto* rate = toolkit::FindControl<QLineEdit>(audio, 1018);
      if (rate) rate->setText(QString::fromStdString(given.at("--rate")));
    }
    Click(audio, 1);
    // Once the start is over (no dialog open, the chat docked), connect.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, server, given] {
      if (!g_mainwnd || !guiclient::g_chatwnd || QApplication::activeModalWidget()) return;
      poll->stop();
      poll->deleteLater();
      // Room for every strip in the mixer.
      g_mainwnd->resize(880, 660);
      if (given.count("--source")) ChooseSource(QString::fromStdString("input " + given.at("--source")));
      if (given.count("--session-dir"))
        toolkit::StringAttribute("Session dir", "").Set(given.at("--session-dir").c_str());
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
  auto chatLines = std::make_shared<int>(0);
  auto said = std::make_shared<bool>(false);
  auto pictured = std::make_shared<bool>(false);
  QObject::connect(&watch, &QTimer::timeout, [=] {
    if (!g_mainwnd) return;
    const std::string status = g_mainwnd->StatusPaneText(0).toStdString();
    if (status != *shown) Say("status: " + (*shown = status));
    if (guiclient::in_session && guiclient::g_sessionDir != *session) Say("session: " + (*session = guiclient::g_sessionDir));
    if (!guiclient::g_chatwnd) return;
    const QString text = toolkit::FindControl<QPlainTextEdit>(guiclient::g_chatwnd, 1055)->toPlainText();
    const QStringList lines = text.isEmpty() ? QStringList() : text.split('\n');
    for (; *chatLines < lines.size(); ++*chatLines) Say("chat: " + lines[*chatLines].toStdString());
    const bool connected = status.rfind("Connected to ", 0) == 0;
    // Said once someone else is there to read it.
    if (connected && !*said && given.count("--chat") && ARemoteMeterMoves()) {
      *said = true;
      auto* input = toolkit::FindControl<QLineEdit>(guiclient::g_chatwnd, 1056);
      QTest::keyClicks(input, QString::fromStdString(given.at("--chat")));
      QTest::keyClick(input, Qt::Key_Return);
    }
    if (connected && !*pictured && given.count("--mixer-shot") && ARemoteMeterMoves()) {
      *pictured = true;
      const std::string file = given.at("--mixer-shot");
      Say((g_mainwnd->ChannelList()->grab().save(QString::fromStdString(file)) ? "mixer: " : "mixer not saved: ") + file);
    }
  });
  watch.start(50);
  return guiclient::RunClientProgram();
}
