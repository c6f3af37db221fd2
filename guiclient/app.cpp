#include "guiclient/app.h"

#include <QApplication>

#include "client/sessionmanager.h"
#include "client/sessionsettings.h"
#include "guiclient/mainwnd.h"
#include "guiclient/programicon.h"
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
  StartClient();
  const int code = app.exec();
  StopClient();
  return code;
}

}  // namespace guiclient
