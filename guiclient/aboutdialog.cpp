/*
 * Fills the one blank label of a fixed template with the version text, then runs the dialog
 * modally from the stack, so it is gone when the call returns.
 */
#include "guiclient/aboutdialog.h"

#include <QLabel>

#include "guiclient/app.h"
#include "toolkit/dialogtemplate.h"

namespace guiclient {
namespace {

using K = toolkit::ControlKind;

const toolkit::DialogTemplate kAbout = {
    122,
    "About Zarvel",
    {
        {0, K::kIcon, "Program icon", 0, 0},
        {0, K::kLabel, "Zarvel: jam with musicians across the network, one interval apart.", 0, 1},
        {1084, K::kLabel, nullptr, 1, 1},
        {1, K::kDefaultButton, "OK", 2, 1},
    },
    {},
    {1},
};

}  // namespace

void RunAboutDialog(QWidget* owner) {
  toolkit::Dialog dialog(kAbout, owner);
  // Set before RunModal, which blocks until the box closes.
  dialog.Control<QLabel>(1084)->setText(QString("Version %1").arg(kAppVersion));
  dialog.RunModal();
}

}  // namespace guiclient
