#pragma once
// A top-level docking host: a main window with a menu bar built from a
// table of items and command numbers, a status bar of text panes, a client
// area, and dock windows at its edges. Menu items send their command number
// to OnCommand; moves and resizes of the outer frame reach OnFrameChanged.
// GUI thread only.
#include <QMainWindow>
#include <vector>

class QDockWidget;
class QLabel;

namespace toolkit {

struct MenuItem {
  const char* menu;  // the menu's caption; items of one menu are adjacent
  const char* item;  // null: a separator
  int command;
};

class DockHost : public QMainWindow {
 public:
  DockHost();
  ~DockHost() override;

  // Appends the table's menus to the menu bar; each item's QAction carries
  // its command number as data.
  void BuildMenus(const std::vector<MenuItem>& items);
  // The action that sends command, or null.
  QAction* FindCommand(int command) const;

  void EnableStatusBar();
  // A pane; stretch panes share the width left by the others.
  int AddStatusPane(bool stretch);
  // Rewrites the pane only when the text differs; network texts stay plain.
  void SetStatusPaneText(int pane, const QString& text);
  QString StatusPaneText(int pane) const;

  // A dock window with the caption, docked at the edge, holding content.
  QDockWidget* AddDockWindow(const QString& caption, QWidget* content, Qt::DockWidgetArea edge, QSize size);

  // Sends a command as a menu item would.
  void SendCommand(int command) { OnCommand(command); }

 protected:
  virtual void OnCommand(int command) {}
  // The outer frame's old and new geometry.
  virtual void OnFrameChanged(const QRect& before, const QRect& after) {}

  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FrameChanged();
  std::vector<QLabel*> m_panes;
  QRect m_frame;
};

}  // namespace toolkit
