/*
 * Connects controls and settings through two one-way paths: a control's signal writes the setting,
 * and a dependent of the setting writes the control. Two-way controls compare before writing on
 * both paths, which ends the echo after one change. The first value is put into the control before
 * its signal is connected, so binding alone does not write the setting.
 */
#include "toolkit/bindings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QWidget>
#include <functional>

namespace toolkit {
namespace {

// Removes the setting's dependent when the control goes.
class Binding : public QObject {
 public:
  // The control becomes the QObject parent, so Qt deletes the binding along with it. The shared
  // pointer held here keeps the setting alive until the dependent has been removed.
  Binding(QWidget* control, SettingPtr setting, ConfigAttribute::Dependent onChange)
      : QObject(control), m_setting(std::move(setting)) {
    m_id = m_setting->AddDependent(std::move(onChange));
  }
  ~Binding() override { m_setting->RemoveDependent(m_id); }

 private:
  SettingPtr m_setting;
  int m_id;
};

QString Text(const ConfigAttribute& s) { return QString::fromStdString(s.GetText()); }

void Store(ConfigAttribute& s, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (s.GetText() != bytes.toStdString()) s.SetText(bytes.constData());
}

void StoreInt(ConfigAttribute& s, int value) {
  // Compares texts, not numbers. If a setting changed to "007" moves a slider from 3 to 7, the
  // slider's signal arrives here, "007" differs from "7", and the setting is rewritten as "7".
  if (s.GetText() != std::to_string(value)) s.SetText(std::to_string(value).c_str());
}

int IntOf(const ConfigAttribute& s) { return s.GetInt(); }
bool IsOn(const ConfigAttribute& s) { return s.GetInt() != 0; }

// Shows the setting in the control now and after each change of it. A change
// is put only where the control shows something else, so that the control
// sends no change of its own back to the setting.
template <class Control, class Get, class Put, class Want>
void Mirror(Control* control, const SettingPtr& setting, Get get, Put put, Want want) {
  (control->*put)(want(*setting));
  new Binding(control, setting, [control, get, put, want](ConfigAttribute& a) {
    const auto wanted = want(a);
    // A control may adjust what it is given: a slider with maximum 100 standing at 50 and told 150
    // moves to 100, and its signal then stores "100".
    if ((control->*get)() != wanted) (control->*put)(wanted);
  });
}

void ShowPlain(QPlainTextEdit* edit, const QString& text) {
  // Equal text is not set again, because setPlainText would reset the cursor and the undo history;
  // the view still scrolls to the end.
  if (edit->toPlainText() != text) edit->setPlainText(text);
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

}  // namespace

// The setting must not be null. A null control fails each cast and gives false, like a control of
// an unlisted kind.
bool BindValue(QWidget* control, SettingPtr setting) {
  ConfigAttribute* s = setting.get();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    Mirror(edit, setting, &QLineEdit::text, &QLineEdit::setText, Text);
    // The raw pointer stays valid because the Binding made in Mirror, a child of this control,
    // owns a share of the setting.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [s](const QString& t) { Store(*s, t); });
    return true;
  }
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (combo->isEditable()) {
      Mirror(combo, setting, &QComboBox::currentText, &QComboBox::setEditText, Text);
      QObject::connect(combo, &QComboBox::editTextChanged, combo, [s](const QString& t) { Store(*s, t); });
    } else {
      Mirror(combo, setting, &QComboBox::currentIndex, &QComboBox::setCurrentIndex, IntOf);
      // A list with nothing selected reports index -1, which is stored as "-1".
      QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [s](int i) { StoreInt(*s, i); });
    }
    return true;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    // A plain push button becomes a toggle here too; without this, setChecked would have no effect
    // on it.
    button->setCheckable(true);
    Mirror(button, setting, &QAbstractButton::isChecked, &QAbstractButton::setChecked, IsOn);
    QObject::connect(button, &QAbstractButton::toggled, button, [s](bool on) { StoreInt(*s, on ? 1 : 0); });
    return true;
  }
  if (auto* slider = qobject_cast<QSlider*>(control)) {
    Mirror(slider, setting, &QSlider::value, &QSlider::setValue, IntOf);
    QObject::connect(slider, &QSlider::valueChanged, slider, [s](int v) { StoreInt(*s, v); });
    return true;
  }
  if (auto* bar = qobject_cast<QProgressBar*>(control)) {
    Mirror(bar, setting, &QProgressBar::value, &QProgressBar::setValue, IntOf);
    // No signal is connected: the bar follows the setting and writes nothing back.
    return true;
  }
  if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
    ShowPlain(text, Text(*s));
    new Binding(text, setting, [text](ConfigAttribute& a) { ShowPlain(text, Text(a)); });
    return true;
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    // Whatever the setting holds is shown as it stands, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(Text(*s));
    new Binding(label, setting, [label](ConfigAttribute& a) { label->setText(Text(a)); });
    return true;
  }
  return false;
}

bool BindEnable(QWidget* control, SettingPtr setting, int value) {
  if (!control) return false;
  // With value 0, a setting of "0" disables the control and "1" enables it.
  control->setEnabled(setting->GetInt() != value);
  new Binding(control, setting, [control, value](ConfigAttribute& a) { control->setEnabled(a.GetInt() != value); });
  return true;
}

SettingPtr UnnamedString(const char* def) { return std::make_shared<StringAttribute>("", def); }
SettingPtr UnnamedBool(bool def) { return std::make_shared<BoolAttribute>("", def); }

}  // namespace toolkit
