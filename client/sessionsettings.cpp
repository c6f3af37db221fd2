/*
 * Binds the session options to their stored settings and defaults, and keeps an example folder
 * name up to date as the format changes.
 */
#include "client/sessionsettings.h"

#include "client/sessionmanager.h"
#include "client/settingdefaults.h"

namespace guiclient {

SessionSettings::SessionSettings(toolkit::ConfigStore* store)
    : m_sessionDir("Session dir", SettingDefault("Session dir"), store),
      m_format("Session format(2)", SettingDefault("Session format(2)"), store),
      m_writeWav("Write WAV", SettingDefaultInt("Write WAV") != 0, store),
      m_writeOgg("Write OGG", SettingDefaultInt("Write OGG") != 0, store),
      m_oggBitrate("OGG bitrate", SettingDefaultInt("OGG bitrate"), store),
      m_writeLog("Write LOG", SettingDefaultInt("Write LOG") != 0, store),
      m_plimbatoxDir("Plimbatox install dir", SettingDefault("Plimbatox install dir"), store) {}

SessionNameExample::SessionNameExample(SessionSettings& settings, time_t now)
    : m_example("", ""), m_settings(settings), m_now(now) {
  // The handle is kept because the callback captures this and the settings can outlive the
  // example; the destructor uses it to unregister.
  m_dependent = m_settings.m_format.AddDependent([this](toolkit::ConfigAttribute&) { Update(); });
  Update();
}

SessionNameExample::~SessionNameExample() { m_settings.m_format.RemoveDependent(m_dependent); }

void SessionNameExample::Update() {
  // Attempt 0 shows the name without a suffix. A fixed m_now keeps the time in the example still
  // while the format is edited; 0 means the current time at each update.
  m_example.Set(makeSessionDirName(m_settings.m_format.Get(), 0, m_now).c_str());
}

}  // namespace guiclient
