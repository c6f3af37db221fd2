#pragma once
// Helpers of the desktop client's window tests: starting the client as the
// program does (answering the audio dialog it shows at start), reaching the
// controls of a modal dialog by number, screenshots, accessibility checks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "guiclient/app.h"
#include "guiclient/mainwnd.h"
#include "platform/paths.h"
#include "support/qtmodal.h"
#include "toolkit/dialogtemplate.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace desktoptest {

using testsupport::OnNextModal;
using testsupport::WaitUntil;

inline std::string SettingsFile() { return platform::GetSettingsFolder() + "/brisol.xmlconfig"; }
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <typename T>
T* Control(QWidget* window, int id) {
  T* control = toolkit::FindControl<T>(window, id);
  EXPECT_NE(control, nullptr) << "control " << id;
  return control;
}

inline void Click(QWidget* window, int id) {
  if (auto* b = Control<QAbstractButton>(window, id)) QTest::mouseClick(b, Qt::LeftButton);
}

// Starts the client; the audio dialog it shows at start is answered by
// answer (Cancel when none is given).
inline void Start(std::function<void(QWidget*)> answer = nullptr) {
  OnNextModal([answer](QWidget* dialog) {
    if (answer) {
      answer(dialog);
    } else {
      Click(dialog, 2);
    }
  });
  guiclient::StartClient();
}

// Every control that takes the keyboard has a name a screen reader can say.
inline void ExpectAccessible(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w);
    // Qt's own helpers (a combo's edit, the menu bar's overflow button) are
    // named through their owner.
    if (!control || w->objectName().startsWith("qt_") || (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget())))
      continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString() << " of " << root->windowTitle().toStdString();
  }
}

// What a screen reader is told a window or control is called.
inline std::string SpokenName(QObject* object) {
  QAccessibleInterface* iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
  return iface ? iface->text(QAccessible::Name).toStdString() : "(not accessible)";
}

// The first showing interface below root (depth first, as a reader walks
// the tree downwards) with the role, or null.
inline QAccessibleInterface* FindInTree(QAccessibleInterface* root, QAccessible::Role role, int depth = 0) {
  if (!root || depth > 40) return nullptr;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (!child) continue;
    if (child->role() == role && !child->state().invisible) return child;
    if (QAccessibleInterface* found = FindInTree(child, role, depth + 1)) return found;
  }
  return nullptr;
}

// The window as it shows, written to the build tree's screenshots, and
// into docs/screenshots when ZARVEL_UPDATE_SCREENSHOTS is set.
inline void Screenshot(QWidget* window, const std::string& name) {
  QApplication::processEvents();
  const QPixmap pixmap = window->grab();
  std::string suffix;
  if (pixmap.devicePixelRatio() > 1.5) suffix = "@2x";
  const std::string dir = std::string(ZARVEL_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(pixmap.save(QString::fromStdString(dir + "/" + name + suffix + ".png")));
  if (getenv("ZARVEL_UPDATE_SCREENSHOTS"))
    pixmap.save(QString::fromStdString(std::string(ZARVEL_SOURCE_DIR) + "/docs/screenshots/" + name + suffix + ".png"));
}

}  // namespace desktoptest
