#pragma once
// What the toolkit adds to Qt's accessibility, so that a screen reader, and
// a tool that drives the windows through the accessibility bus, meets the
// windows as a sighted user does:
// - a combo box that has an accessible name (its label's text) reports that
//   name, and its entry as its value. Qt's own interface on Linux reports
//   the entry as the name, and a field then cannot be found by its label
//   once it holds something.
// - a group (a strip of controls) is a named panel, not a filler.
// - an open popup menu stands under the application, where Qt puts its
//   parent, and a reader walking the tree down finds it.
// - Shift+F10 opens the context menu of the focus widget, as the Menu key
//   does where the window system offers one.
// GUI thread only.

class QWidget;

namespace toolkit {

// Combo boxes, groups and the application report as above from now on:
// every one that no reader has asked about before. Idempotent; best done
// as soon as the application object exists.
void InstallAccessibility();

// The widget becomes a group named by its accessible name; before anything
// asks about it.
void MakeAccessibleGroup(QWidget* widget);

// Shift+F10 as the Menu key, in every window of the application. Idempotent.
void InstallKeyboardContextMenus();

}  // namespace toolkit
