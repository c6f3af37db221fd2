#pragma once
// The recording choices, as settings in the configuration store: what the
// settings dialog edits is what the next session reads. The dialog's example
// name follows the naming format as it is typed.
#include <ctime>

#include "toolkit/configattribute.h"

namespace toolkit {
class ConfigStore;
}

namespace guiclient {

inline constexpr char kSettingsDialogCaption[] = "ZARVEL settings";
inline constexpr char kSessionDirChooserTitle[] = "Select the directory to which ZARVEL should record sessions";
inline constexpr char kPlimbatoxDirChooserTitle[] =
    "Indicate the location of the hidden rebel base, I mean Plimbatox install directory";

class SessionSettings {
 public:
  // A null store is the process's.
  explicit SessionSettings(toolkit::ConfigStore* store = nullptr);
  SessionSettings(const SessionSettings&) = delete;
  SessionSettings& operator=(const SessionSettings&) = delete;

  toolkit::StringAttribute m_sessionDir;  // "Session dir"; empty: the current directory
  toolkit::StringAttribute m_format;      // "Session format(2)", strftime format of the directory name
  toolkit::BoolAttribute m_writeWav;      // "Write WAV"
  toolkit::BoolAttribute m_writeOgg;      // "Write OGG"
  toolkit::IntAttribute m_oggBitrate;     // "OGG bitrate", kbit/s, passed on unchecked
  toolkit::BoolAttribute m_writeLog;      // "Write LOG": keep the interval files and the clip log
  toolkit::StringAttribute m_plimbatoxDir;  // "Plimbatox install dir", read at program start
};

// The settings dialog's "Example session dir name": the name a session
// started now would get, recomputed on every change of the format.
class SessionNameExample {
 public:
  // now: the time the example is made for (0: the current time at each change).
  explicit SessionNameExample(SessionSettings& settings, time_t now = 0);
  ~SessionNameExample();
  SessionNameExample(const SessionNameExample&) = delete;
  SessionNameExample& operator=(const SessionNameExample&) = delete;

  toolkit::StringAttribute m_example;  // shown, not persisted

 private:
  void Update();

  SessionSettings& m_settings;
  time_t m_now;
  int m_dependent;
};

}  // namespace guiclient
