/*
 * Ties the configuration store to one object's life: construction clears and fills it from the
 * settings folder, and the first Shutdown, called directly or by the destructor, saves it.
 */
#include "toolkit/application.h"

#include <QCoreApplication>
#include <QString>

#include "platform/paths.h"
#include "toolkit/configservice.h"
#include "toolkit/configstore.h"

namespace toolkit {
namespace {
Application* g_application = nullptr;
}

Application::Application(const char* name, int build, const std::string& folder)
    : m_name(name ? name : ""), m_build(build), m_folder(folder.empty() ? platform::GetSettingsFolder() : folder) {
  QCoreApplication::setApplicationName(QString::fromStdString(m_name));
  // A second start in one process (tests) reads the file afresh.
  GetConfigStore().Clear();
  m_loadResult = LoadSettings(m_folder, GetConfigStore());
  g_application = this;
}

Application::~Application() {
  Shutdown();
  // A newer instance may have registered since; its pointer must stay.
  if (g_application == this) g_application = nullptr;
}

int Application::Shutdown() {
  // After an explicit Shutdown the destructor calls this again; the flag prevents a second save.
  if (!m_running) return 0;
  m_running = false;
  return SaveSettings(m_folder, GetConfigStore());
}

Application* GetApplication() { return g_application; }

}  // namespace toolkit
