#pragma once
// "ZARVEL settings" (template 112): the session recording choices and the
// effects processor's folder, stored as they are edited; the example
// session name follows the naming format keystroke by keystroke.
// GUI thread only.
#include <ctime>

#include "client/sessionsettings.h"
#include "toolkit/configstore.h"
#include "toolkit/dialogtemplate.h"

namespace guiclient {

struct SettingsDialogParts {
  SettingsDialogParts(toolkit::ConfigStore* store, time_t now) : m_settings(store), m_example(m_settings, now) {}
  SessionSettings m_settings;
  SessionNameExample m_example;
};

// The parts come first: the controls' bindings go before the settings do.
class SettingsDialog : private SettingsDialogParts, public toolkit::Dialog {
 public:
  // now: the time the example is made for (0: the time of each change).
  explicit SettingsDialog(QWidget* owner, toolkit::ConfigStore* store = nullptr, time_t now = 0);

 protected:
  void OnCommand(int id) override;
};

// Runs the dialog modally over owner.
void RunSettingsDialog(QWidget* owner);

}  // namespace guiclient
