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
  if (s.GetText() != std::to_string(value)) s.SetText(std::to_string(value).c_str());
}

void ShowPlain(QPlainTextEdit* edit, const QString& text) {
  if (edit->toPlainText() != text) edit->setPlainText(text);
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

}  // namespace

bool BindValue(QWidget* control, SettingPtr setting) {
  ConfigAttribute* s = setting.get();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(Text(*s));
    QObject::connect(edit, &QLineEdit::textChanged, edit, [s](const QString& t) { Store(*s, t); });
    new Binding(edit, setting, [edit](ConfigAttribute& a) {
      if (edit->text() != Text(a)) edit->setText(Text(a));
    });
    return true;
  }
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (combo->isEditable()) {
      combo->setEditText(Text(*s));
      QObject::connect(combo, &QComboBox::editTextChanged, combo, [s](const QString& t) { Store(*s, t); });
      new Binding(combo, setting, [combo](ConfigAttribute& a) {
        if (combo->currentText() != Text(a)) combo->setEditText(Text(a));
      });
    } else {
      combo->setCurrentIndex(s->GetInt());
      QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [s](int i) { StoreInt(*s, i); });
      new Binding(combo, setting, [combo](ConfigAttribute& a) {
        if (combo->currentIndex() != a.GetInt()) combo->setCurrentIndex(a.GetInt());
      });
    }
    return true;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setCheckable(true);
    button->setChecked(s->GetInt() != 0);
    QObject::connect(button, &QAbstractButton::toggled, button, [s](bool on) { StoreInt(*s, on ? 1 : 0); });
    new Binding(button, setting, [button](ConfigAttribute& a) {
      if (button->isChecked() != (a.GetInt() != 0)) button->setChecked(a.GetInt() != 0);
    });
    return true;
  }
  if (auto* slider = qobject_cast<QSlider*>(control)) {
    slider->setValue(s->GetInt());
    QObject::connect(slider, &QSlider::valueChanged, slider, [s](int v) { StoreInt(*s, v); });
    new Binding(slider, setting, [slider](ConfigAttribute& a) {
      if (slider->value() != a.GetInt()) slider->setValue(a.GetInt());
    });
    return true;
  }
  if (auto* bar = qobject_cast<QProgressBar*>(control)) {
    bar->setValue(s->GetInt());
    new Binding(bar, setting, [bar](ConfigAttribute& a) {
      if (bar->value() != a.GetInt()) bar->setValue(a.GetInt());
    });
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
  control->setEnabled(setting->GetInt() != value);
  new Binding(control, setting, [control, value](ConfigAttribute& a) { control->setEnabled(a.GetInt() != value); });
  return true;
}

SettingPtr UnnamedString(const char* def) { return std::make_shared<StringAttribute>("", def); }
SettingPtr UnnamedBool(bool def) { return std::make_shared<BoolAttribute>("", def); }

}  // namespace toolkit
