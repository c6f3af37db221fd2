#include "guiclient/app.h"

#include <QApplication>
#include <QSocketNotifier>
#include <memory>

#include "client/sessionmanager.h"
#include "client/sessionsettings.h"
#include "guiclient/mainwnd.h"
#include "guiclient/programicon.h"
#include "platform/console.h"
#include "toolkit/accessibility.h"
#include "toolkit/application.h"
#include "toolkit/configreader.h"
#include "toolkit/configservice.h"
#include "toolkit/services.h"

namespace guiclient {

engine::IntervalClient* g_client = nullptr;
int g_runGuard = 0;
MainWnd* g_mainwnd = nullptr;
ChatWnd* g_chatwnd = nullptr;
std::string g_lastServer, g_lastUser, g_lastPassword;

namespace {
// Not a static object: a process that ends without StopClient must not write
// the settings from its exit handlers, after the store is gone.
toolkit::Application* g_application = nullptr;
}

void StartClient(const std::string& folder) {
  // The version "1, 0, 0, 1": its fourth number is the build.
  g_application = new toolkit::Application("Zarvel", 1, folder);
  QApplication::setWindowIcon(ProgramIcon());
  toolkit::InstallAccessibility();
  toolkit::InstallKeyboardContextMenus();
  if (g_application->LoadResult() == toolkit::kConfigReadTooLarge)
    toolkit::ShowMessageBox(nullptr, toolkit::kSettingsSetAsideText, toolkit::kSettingsSetAsideCaption,
                            toolkit::kMessageOk);
  // The socket library needs no start on this platform: sockets are there.
  g_mainwnd = new MainWnd;
  g_mainwnd->Place();
  g_mainwnd->Initialise();
}

void StopClient() {
  delete g_mainwnd;
  g_mainwnd = nullptr;
  // The engine is gone by now: only the session's files are tidied.
  endSession(nullptr, SessionSettings());
  delete g_application;  // writes the settings
  g_application = nullptr;
}

int RunClient(int argc, char** argv) {
  QApplication app(argc, argv);
  return RunClientProgram();
}

int RunClientProgram() {
  // A request of the system to end (a logout, Ctrl-C in the terminal, a
  // kill) ends the client as Connection > Exit does: settings written, the
  // session closed and tidied. It may come while a dialog of the start is
  // open; the loop then is not entered at all.
  bool stopRequested = false;
  std::unique_ptr<QSocketNotifier> stop;
  const int stopFd = platform::WatchStopRequests();
  if (stopFd >= 0) {
    stop = std::make_unique<QSocketNotifier>(stopFd, QSocketNotifier::Read);
    QObject::connect(stop.get(), &QSocketNotifier::activated, [&stopRequested] {
      if (!platform::TakeStopRequests() || stopRequested) return;
      stopRequested = true;
      if (g_mainwnd)
        g_mainwnd->SendCommand(MainWnd::kExit);
      else
        QCoreApplication::exit(0);
    });
  }
  StartClient();
  const int code = stopRequested ? 0 : QApplication::exec();
  StopClient();
  return code;
}

}  // namespace guiclient
