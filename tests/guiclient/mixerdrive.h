#pragma once
// Driving the mixer's windows from a test: right-clicks, the popup menus
// they open (chosen by keyboard, as a user without a mouse would), strips
// by kind.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "guiclient/channellistwnd.h"
#include "support/qtmodal.h"

namespace mixertest {

// The items of a popup as a user reads them: "[x] " before a checked item,
// " >" after a submenu, "-" for a separator.
inline std::vector<std::string> Items(QMenu* menu) {
  std::vector<std::string> items;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      items.push_back("-");
      continue;
    }
    std::string text = (a->isChecked() ? "[x] " : "") + a->text().toStdString();
    if (a->menu()) text += " >";
    items.push_back(text);
  }
  return items;
}

inline QAction* Item(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
  }
  ADD_FAILURE() << "no item " << text.toStdString();
  return nullptr;
}

// Highlights the item and presses Return; a path goes through submenus
// with the Right key.
inline void Choose(QMenu* menu, const std::vector<QString>& path) {
  for (size_t i = 0; i < path.size() && menu; ++i) {
    QAction* a = Item(menu, path[i]);
    if (!a) return;
    menu->setActiveAction(a);
    if (i + 1 < path.size()) {
      QTest::keyClick(menu, Qt::Key_Right);
      QMenu* sub = a->menu();
      testsupport::WaitUntil([sub] { return sub && sub->isVisible(); }, 2000);
      menu = sub;
    } else {
      QTest::keyClick(menu, Qt::Key_Return);
    }
  }
}

// Runs action on the next popup as soon as it shows; done() tells whether
// it ran.
class NextPopup {
 public:
  explicit NextPopup(std::function<void(QMenu*)> action) : m_action(std::move(action)) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || !menu->isVisible()) return;
      m_timer.stop();
      m_ran = true;
      m_action(menu);
    });
    m_timer.start();
  }
  bool Ran() { return testsupport::WaitUntil([this] { return m_ran; }, 5000); }

 private:
  std::function<void(QMenu*)> m_action;
  QTimer m_timer;
  bool m_ran = false;
};

inline void RightClick(QWidget* w) {
  const QPoint at(w->width() / 2, w->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &event);
}

// Where Tab takes the focus from where it is: each place where() names the
// focus widget in, once while the focus stays there, up to the place named
// stop or until the walk comes round to a place again.
inline std::vector<std::string> TabWalk(const std::function<std::string(QWidget*)>& where, const std::string& stop,
                                        int presses = 100) {
  std::vector<std::string> visited;
  for (int i = 0; i < presses && QApplication::focusWidget(); ++i) {
    const std::string now = where(QApplication::focusWidget());
    if (visited.empty() || visited.back() != now) {
      if (std::find(visited.begin(), visited.end(), now) != visited.end()) break;
      visited.push_back(now);
    }
    if (now == stop) break;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  return visited;
}

// A strip as a test names it: its kind, and the user key and channel index
// of a channel strip.
inline std::string StripPlace(guiclient::ChannelListWnd& list, QWidget* w) {
  for (guiclient::Strip* s : list.Mixer().Strips().OfKind(guiclient::kAnyStripKind)) {
    auto* strip = dynamic_cast<QWidget*>(s);
    if (!strip || !strip->isAncestorOf(w)) continue;
    switch (s->getKind()) {
      case guiclient::kStripMaster:
        return "master";
      case guiclient::kStripMetronome:
        return "metronome";
      case guiclient::kStripLocal:
        return "local " + std::to_string(s->getChannelIndex());
      case guiclient::kStripRemote:
        return s->getUserKey() + " " + std::to_string(s->getChannelIndex());
      default:
        return "strip";
    }
  }
  return "elsewhere";
}

template <typename T = QWidget>
T* StripOfKind(guiclient::ChannelListWnd& list, uint32_t kind, size_t index = 0) {
  const std::vector<guiclient::Strip*> strips = list.Mixer().Strips().OfKind(kind);
  if (index >= strips.size()) return nullptr;
  return dynamic_cast<T*>(strips[index]);
}

}  // namespace mixertest
