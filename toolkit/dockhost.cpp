/*
 * Wraps QMainWindow so that derived windows deal in command numbers, pane indexes and frame
 * rectangles. BuildMenus stores each command number in its action, where FindCommand later looks
 * for it, and a triggered action ends in OnCommand. Move and resize events both pass through
 * FrameChanged, which filters out repeats by means of m_frame.
 */
#include "toolkit/dockhost.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace toolkit {

DockHost::DockHost() = default;
DockHost::~DockHost() = default;

void DockHost::BuildMenus(const std::vector<MenuItem>& items) {
  QMenu* menu = nullptr;
  const char* caption = nullptr;
  for (const MenuItem& m : items) {
    // Captions are compared by address, not by text: rows share a menu only when they point to the
    // same string.
    if (!menu || caption != m.menu) {
      menu = menuBar()->addMenu(QString::fromUtf8(m.menu));
      caption = m.menu;
    }
    if (!m.item) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(m.item));
    action->setData(m.command);
    const int command = m.command;
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  }
}

QAction* DockHost::FindCommand(int command) const {
  for (QAction* menu : menuBar()->actions()) {
    if (!menu->menu()) continue;
    // An action without data would read as 0 and pass for command 0, hence the isValid test.
    // Submenus are not searched.
    for (QAction* a : menu->menu()->actions())
      if (!a->isSeparator() && a->data().isValid() && a->data().toInt() == command) return a;
  }
  return nullptr;
}

void DockHost::EnableStatusBar() { statusBar()->setSizeGripEnabled(true); }

// The returned index stays valid because panes are only ever appended; the first is 0 and is named
// "pane0".
int DockHost::AddStatusPane(bool stretch) {
  auto* pane = new QLabel(statusBar());
  pane->setTextFormat(Qt::PlainText);
  pane->setObjectName(QStringLiteral("pane%1").arg(m_panes.size()));
  // Unnamed, a label is heard as what it says, and a reader is told of each
  // new text; what it is comes as its description.
  pane->setAccessibleDescription(QStringLiteral("Status"));
  statusBar()->addWidget(pane, stretch ? 1 : 0);
  m_panes.push_back(pane);
  return static_cast<int>(m_panes.size()) - 1;
}

void DockHost::SetStatusPaneText(int pane, const QString& text) {
  if (pane < 0 || pane >= static_cast<int>(m_panes.size())) return;
  if (m_panes[pane]->text() != text) m_panes[pane]->setText(text);
}

QString DockHost::StatusPaneText(int pane) const {
  return pane >= 0 && pane < static_cast<int>(m_panes.size()) ? m_panes[pane]->text() : QString();
}

QDockWidget* DockHost::AddDockWindow(const QString& caption, QWidget* content, Qt::DockWidgetArea edge, QSize size) {
  auto* dock = new QDockWidget(caption, this);
  // QMainWindow's saveState and restoreState tell docks apart by object name, so captions should
  // differ.
  dock->setObjectName(caption);
  dock->setWidget(content);
  addDockWidget(edge, dock);
  const Qt::Orientation along = edge == Qt::TopDockWidgetArea || edge == Qt::BottomDockWidgetArea ? Qt::Vertical
                                                                                                  : Qt::Horizontal;
  // Only the extent away from the edge is used: at the bottom, a size of 300 by 120 asks for
  // height 120.
  resizeDocks({dock}, {along == Qt::Vertical ? size.height() : size.width()}, along);
  return dock;
}

void DockHost::FrameChanged() {
  const QRect now = frameGeometry();
  if (now == m_frame) return;
  const QRect before = m_frame;
  // Stored before the callback, so a move made inside OnFrameChanged is compared with the new
  // frame.
  m_frame = now;
  OnFrameChanged(before, now);
}

void DockHost::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  FrameChanged();
}

void DockHost::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FrameChanged();
}

}  // namespace toolkit
