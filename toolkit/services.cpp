/*
 * Turns plain descriptions into Qt widgets, runs them modally and hands back plain values. A popup
 * travels from a PopupItem tree through AddItems into a QMenu; TrackPopupMenu then executes that
 * menu and reads the command back from the chosen action's data. The calls share no state, but
 * each one that asks the user something blocks in a nested event loop until it is answered.
 */
#include "toolkit/services.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

namespace toolkit {
namespace {

void AddItems(QMenu* menu, const std::vector<PopupItem>& items) {
  for (const PopupItem& item : items) {
    if (item.text.isEmpty()) {
      menu->addSeparator();
    } else if (!item.submenu.empty()) {
      // Only the text and the children are read here: command, checked and enabled have no effect
      // on an item that opens a submenu.
      AddItems(menu->addMenu(item.text), item.submenu);
    } else {
      QAction* action = menu->addAction(item.text);
      action->setData(item.command);
      // Checkable has to be set first, because QAction ignores setChecked on an action that is not
      // checkable.
      action->setCheckable(item.checked);
      action->setChecked(item.checked);
      action->setEnabled(item.enabled);
    }
  }
}

}  // namespace

QMenu* BuildPopupMenu(const std::vector<PopupItem>& items, QWidget* parent) {
  auto* menu = new QMenu(parent);
  AddItems(menu, items);
  return menu;
}

int TrackPopupMenu(const std::vector<PopupItem>& items, QWidget* parent, const QPoint& at) {
  QMenu* menu = BuildPopupMenu(items, parent);
  QAction* chosen = menu->exec(at);
  // A dismissed menu gives a null action and so 0, which means an item whose command is 0 looks
  // the same as no choice.
  const int command = chosen && chosen->data().isValid() ? chosen->data().toInt() : 0;
  menu->deleteLater();
  return command;
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, MessageBoxButtons buttons) {
  QMessageBox box(owner);
  box.setWindowModality(Qt::ApplicationModal);
  box.setTextFormat(Qt::PlainText);
  box.setIcon(buttons == kMessageOk ? QMessageBox::Warning : QMessageBox::Question);
  box.setWindowTitle(caption);
  box.setText(text);
  box.setStandardButtons(buttons == kMessageOk ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Ok);
  // With Ok as the single button, Qt also makes it the escape button, so closing a kMessageOk box
  // reports Ok.
  return box.exec() == QMessageBox::Ok ? kMessageResultOk : kMessageResultCancel;
}

std::string ChooseFolder(QWidget* owner, const QString& title, const std::string& start) {
  const QString dir = QFileDialog::getExistingDirectory(owner, title, QString::fromStdString(start),
                                                        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // In the system's own spelling: the rest of the program joins names to it
  // with the system's separator, and the user reads it so.
  return QDir::toNativeSeparators(dir).toStdString();
}

}  // namespace toolkit
