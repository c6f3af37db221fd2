/*
 * Builds the settings window from one control table and ties eight of its controls to setting
 * objects, so there is no step at the end that gathers and saves values. The constructor does the
 * binding; the two folder buttons arrive later through OnCommand, which writes the attribute and
 * not the edit field. Controls are found by the numbers in the table, so an id changed there must
 * also change in the constructor and in OnCommand.
 */
#include "guiclient/settingsdialog.h"

#include <QDialog>
#include <QLineEdit>

#include "toolkit/bindings.h"
#include "toolkit/services.h"

namespace guiclient {
namespace {

using K = toolkit::ControlKind;

// A label's last number is the id of the control it belongs to: the session directory label
// carries 1051, the id of the edit in the next row.
const toolkit::DialogTemplate kTemplate = {
    112,
    kSettingsDialogCaption,
    {
        {0, K::kLabel, "Main &session directory\n(blank for default)", 0, 0, 1, 1051},
        {1051, K::kEdit, nullptr, 0, 1, 2},
        {1001, K::kButton, "&Browse...", 0, 3},
        {0, K::kLabel, "Session directory &naming format string", 1, 0, 1, 1072},
        {1072, K::kEdit, nullptr, 1, 1, 3},
        {0, K::kLabel, "E&xample session dir name", 2, 0, 1, 1071},
        {1071, K::kEdit, nullptr, 2, 1, 3},
        {1063, K::kCheck, "Record continuous &OGG file", 3, 0, 2},
        {0, K::kLabel, "OGG file &bitrate (64-256)", 3, 2, 1, 1064},
        {1064, K::kDigitsEdit, nullptr, 3, 3},
        {1044, K::kCheck, "Record continuous &WAV file", 4, 0, 4},
        {1043, K::kCheck, "Record &multitrack interval files and log (for remixing)", 5, 0, 4},
        {0, K::kLabel, "&Path to Plimbatox dir\n(restart after changing)", 6, 0, 1, 1018},
        {1018, K::kEdit, nullptr, 6, 1, 2},
        {1062, K::kButton, "B&rowse...", 6, 3},
        {1, K::kDefaultButton, "Close", 7, 3},
    },
    {},
    {1, 2},
};

}  // namespace

SettingsDialog::SettingsDialog(QWidget* owner, toolkit::ConfigStore* store, time_t now)
    : SettingsDialogParts(store, now), Dialog(kTemplate, owner) {
  const std::pair<int, toolkit::ConfigAttribute*> values[] = {
      {1051, &m_settings.m_sessionDir}, {1072, &m_settings.m_format},     {1071, &m_example.m_example},
      {1063, &m_settings.m_writeOgg},   {1064, &m_settings.m_oggBitrate}, {1044, &m_settings.m_writeWav},
      {1043, &m_settings.m_writeLog},   {1018, &m_settings.m_plimbatoxDir},
  };
  // The attributes are members of this dialog's first base, so the pointer gets a deleter that
  // does nothing; a deleting one would free memory that was never allocated on its own.
  for (auto [id, setting] : values)
    toolkit::BindValue(Control<QWidget>(id), toolkit::SettingPtr(setting, [](toolkit::ConfigAttribute*) {}));
  Control<QLineEdit>(1071)->setReadOnly(true);
  // Nine digits keep the largest entry at 999999999, which still fits a 32-bit int.
  Control<QLineEdit>(1064)->setMaxLength(9);
  Window()->setMinimumWidth(Window()->sizeHint().width() * 5 / 4);
  Control<QWidget>(1051)->setFocus();
}

void SettingsDialog::OnCommand(int id) {
  toolkit::StringAttribute* target = id == 1001   ? &m_settings.m_sessionDir
                                     : id == 1062 ? &m_settings.m_plimbatoxDir
                                                  : nullptr;
  if (!target) return;
  const char* title = id == 1001 ? kSessionDirChooserTitle : kPlimbatoxDirChooserTitle;
  const std::string chosen = toolkit::ChooseFolder(Window(), title, target->Get());
  // An empty result leaves the stored folder as it was.
  if (!chosen.empty()) target->Set(chosen.c_str());
}

void RunSettingsDialog(QWidget* owner) {
  SettingsDialog dialog(owner);
  dialog.RunModal();
}

}  // namespace guiclient
