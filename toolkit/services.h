#pragma once
// The toolkit's small services: popup menus with check marks, separators,
// submenus and command ids; application-modal message boxes; the folder
// chooser. GUI thread only.
#include <QPoint>
#include <QString>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace toolkit {

struct PopupItem {
  QString text;  // empty: a separator
  int command = 0;
  bool checked = false;
  bool enabled = true;
  std::vector<PopupItem> submenu;  // non-empty: the item opens this submenu
};

// Builds the menu (owned by parent); each item's QAction carries its command.
QMenu* BuildPopupMenu(const std::vector<PopupItem>& items, QWidget* parent);
// Shows the menu at the screen position and returns the chosen command, 0
// when nothing was chosen.
int TrackPopupMenu(const std::vector<PopupItem>& items, QWidget* parent, const QPoint& at);

enum MessageBoxButtons { kMessageOk, kMessageOkCancel };
enum MessageBoxResult { kMessageResultOk = 1, kMessageResultCancel = 2 };
// An application-modal box with the text and caption (both plain text).
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, MessageBoxButtons buttons);

// The folder the user chose, or empty when cancelled.
std::string ChooseFolder(QWidget* owner, const QString& title, const std::string& start);

}  // namespace toolkit
