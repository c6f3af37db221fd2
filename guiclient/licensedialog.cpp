/*
 * Shows the server's license in a modal dialog and turns the answer into the engine's 1 or 0. The
 * callback only casts its user pointer back to the owner window, so the engine must be given a
 * QWidget pointer there.
 */
#include "guiclient/licensedialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include "toolkit/bindings.h"
#include "toolkit/dialogtemplate.h"

namespace guiclient {
namespace {

using K = toolkit::ControlKind;

const toolkit::DialogTemplate kLicense = {
    114,
    "Server license agreement",
    {
        {0, K::kLabel,
         "The server has requested that you agree to the following license for your contributed audio  in order to "
         "connect.",
         0, 0, 2},
        {1018, K::kReadOnlyText, "License", 1, 0, 2},
        {1050, K::kCheck, "I &agree to these terms for my contribution", 2, 0, 2},
        {1, K::kDefaultButton, "&Continue>>", 3, 0},
        {2, K::kButton, "I &disagree, disconnect me", 3, 1},
    },
    {1},
    {0, 1},
};

}  // namespace

int RunLicenseAgreementDialog(QWidget* owner, const char* licenseText) {
  toolkit::Dialog dialog(kLicense, owner);
  dialog.Window()->resize(520, 360);
  // The text is the server's: shown as it stands, never as markup.
  dialog.Control<QPlainTextEdit>(1018)->setPlainText(QString::fromUtf8(licenseText ? licenseText : ""));
  // An unnamed setting that starts unticked, so consent is asked for afresh each time and isn't
  // remembered.
  auto agree = toolkit::UnnamedBool(false);
  toolkit::BindValue(dialog.Control<QCheckBox>(1050), agree);
  // The two buttons exclude each other: Continue is disabled while the box is unticked (0), and
  // the disagree button while it is ticked (1).
  toolkit::BindEnable(dialog.Control<QPushButton>(1), agree, 0);
  toolkit::BindEnable(dialog.Control<QPushButton>(2), agree, 1);
  dialog.Control<QCheckBox>(1050)->setFocus();
  return dialog.RunModal() == 1 ? 1 : 0;
}

int LicenseAgreementCallback(void* user, const char* licenseText) {
  return RunLicenseAgreementDialog(static_cast<QWidget*>(user), licenseText);
}

}  // namespace guiclient
