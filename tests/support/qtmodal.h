#pragma once
// Driving modal windows from a test: the action runs on the GUI thread as
// soon as a modal window (other than the one open now) is showing, from
// inside that window's own event loop.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

inline void OnNextModal(std::function<void(QWidget*)> action, int timeoutMs = 20000) {
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, before, action, clock, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before.data() && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      // Mnemonics and focus act in the active window only.
      modal->activateWindow();
      // A window that cannot become active still gets its action; the
      // checks that need the focus then say so themselves.
      (void)QTest::qWaitForWindowActive(modal);
      action(modal);
    } else if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

// Processes events until done() holds or timeoutMs passed; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) QTest::qWait(10);
  return done();
}

inline std::string Scratch() { return getenv("ZARVEL_TEST_SCRATCH"); }

}  // namespace testsupport
