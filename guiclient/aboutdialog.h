#pragma once
class QWidget;

namespace guiclient {

// The modal About box over owner: the icon, the one-line description and
// "Version v0.04a ALPHA".
void RunAboutDialog(QWidget* owner);

}  // namespace guiclient
