// Loaded into the desktop client (LD_PRELOAD) to use it as a person would,
// on the program as it was built or installed: answers the audio dialog of
// the first start with Cancel, ticks the first local channel's "FX" box and
// presses its "edit fx...", then waits for the effects editor. Prints the
// module file the editor came from and the editor's title, and ends the
// client with 0 once the editor shows, with 3 when it does not within 30 s.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

QAbstractButton* Button(QWidget* root, int id) {
  return root->findChild<QAbstractButton*>(QStringLiteral("id%1").arg(id));
}

// The effects module as the process mapped it.
QString ModulePath() {
  QFile maps("/proc/self/maps");
  if (!maps.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const int slash = line.indexOf('/');
    if (slash >= 0 && line.endsWith("/plimb.so")) return QString::fromLocal8Bit(line.mid(slash));
  }
  return {};
}

void Finish(int code, const QString& text) {
  std::printf("%s\n", qPrintable(text));
  std::fflush(stdout);
  QApplication::exit(code);
}

void Drive() {
  auto* timer = new QTimer(QCoreApplication::instance());
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock] {
    if (clock->elapsed() > 30000) {
      timer->stop();
      Finish(3, "no effects editor within 30 s");
      return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (modal->windowTitle() == "ZARVEL audio I/O configuration" && Button(modal, 2)) {
        Button(modal, 2)->click();
      } else {
        timer->stop();
        Finish(3, "an unexpected dialog: " + modal->windowTitle());
      }
      return;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle().startsWith("plimb")) {
        timer->stop();
        Finish(0, "module: " + ModulePath() + "\neditor: " + top->windowTitle());
        return;
      }
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      QAbstractButton* fx = Button(top, 1058);
      if (!fx || !fx->isVisible()) continue;
      QAbstractButton* edit = Button(fx->parentWidget(), 1059);
      if (!fx->isEnabled() || !edit) {
        timer->stop();
        Finish(3, "the FX box is disabled: no effects module was loaded");
        return;
      }
      if (!fx->isChecked()) fx->click();
      if (edit->isEnabled()) edit->click();
      return;
    }
  });
  timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)
