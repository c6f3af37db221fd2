#pragma once
// Settings bound to controls. A value binding shows the setting in the
// control and writes every change the user makes (each keystroke, each
// selection, each click) to the setting at once; a change of the setting
// from elsewhere shows in the control. An enable binding keeps a control
// enabled exactly while the setting's integer differs from a given value.
//
// A binding lives as long as its control and keeps its setting alive (the
// shared pointer), so windows and settings may be destroyed in any order.
// GUI thread only.
#include <memory>

#include "toolkit/configattribute.h"

class QWidget;

namespace toolkit {

using SettingPtr = std::shared_ptr<ConfigAttribute>;

// Edits (one-line: the text; read-only multi-line: the text, scrolled to its
// end), combo boxes (with an edit part: the edit text; a list: the selected
// index), sliders (the position), check boxes and radio buttons (0 or 1),
// labels (plain text), progress bars (shown only).
// False for a control of another kind.
bool BindValue(QWidget* control, SettingPtr setting);
bool BindEnable(QWidget* control, SettingPtr setting, int value);

// Shorthands for settings of a window's own (unnamed, never persisted).
SettingPtr UnnamedString(const char* def = "");
SettingPtr UnnamedBool(bool def = false);

}  // namespace toolkit
