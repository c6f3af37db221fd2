/*
 * Turns a table of control specifications into live Qt widgets and can host them in a modal
 * window. BuildTemplate has MakeControl create each widget, names it by its number and places it
 * in a grid, then ties labels to their controls in a second pass. Dialog puts such a tree inside a
 * QDialog, finds the buttons again by number and routes their clicks to OnOk, OnCommand or End,
 * which finishes the loop RunModal started.
 */
#include "toolkit/dialogtemplate.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <map>

#include "toolkit/accessibility.h"
#include "toolkit/markedslider.h"

namespace toolkit {

// An "&" is dropped and the character after it is copied unexamined, so "Save && E&xit" gives
// "Save & Exit". An "&" at the very end is kept, and null gives an empty string.
QString WithoutMnemonic(const char* text) {
  QString out;
  const QString s = QString::fromUtf8(text ? text : "");
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

QString ControlName(int id) { return QStringLiteral("id%1").arg(id); }

QWidget* FindControl(const QWidget* root, int id) { return FindControl<QWidget>(root, id); }

namespace {

QWidget* MakeControl(const ControlSpec& c, QWidget* parent) {
  const QString text = QString::fromUtf8(c.text ? c.text : "");
  switch (c.kind) {
    case ControlKind::kLabel: {
      auto* label = new QLabel(text, parent);
      label->setWordWrap(c.columnSpan > 1);
      return label;
    }
    case ControlKind::kEdit:
    case ControlKind::kPasswordEdit:
    case ControlKind::kDigitsEdit: {
      auto* edit = new QLineEdit(parent);
      if (c.kind == ControlKind::kPasswordEdit) edit->setEchoMode(QLineEdit::Password);
      if (c.kind == ControlKind::kDigitsEdit)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
      return edit;
    }
    case ControlKind::kEditCombo:
    case ControlKind::kListCombo: {
      // Heard by its label, not by its entry.
      InstallAccessibility();
      auto* combo = new QComboBox(parent);
      combo->setEditable(c.kind == ControlKind::kEditCombo);
      // Entries stay where they are added, and typing never adds one.
      combo->setInsertPolicy(QComboBox::NoInsert);
      // What is typed stays as typed: no completion into an entry's spelling.
      if (combo->isEditable()) combo->setCompleter(nullptr);
      // The width follows the 16 characters set below rather than the entries, so a long entry
      // does not widen the dialog.
      combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      combo->setMinimumContentsLength(16);
      return combo;
    }
    case ControlKind::kCheck:
      return new QCheckBox(text, parent);
    case ControlKind::kRadio:
      return new QRadioButton(text, parent);
    case ControlKind::kButton:
    case ControlKind::kDefaultButton: {
      auto* button = new QPushButton(text, parent);
      // A push button in a QDialog is auto-default unless told otherwise and would take Enter
      // while focused. With that off, Enter goes to the kDefaultButton.
      button->setAutoDefault(false);
      button->setDefault(c.kind == ControlKind::kDefaultButton);
      return button;
    }
    case ControlKind::kReadOnlyText: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setReadOnly(true);
      edit->setTabChangesFocus(true);  // Tab moves on, as everywhere else in a dialog
      // setReadOnly chooses interaction flags of its own, so this call has to come after it.
      edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      return edit;
    }
    case ControlKind::kPlaceholder: {
      auto* frame = new QFrame(parent);
      frame->setFrameShape(QFrame::NoFrame);
      new QVBoxLayout(frame);
      frame->layout()->setContentsMargins(0, 0, 0, 0);
      return frame;
    }
    case ControlKind::kSlider:
      return new MarkedSlider(parent);
    case ControlKind::kProgress: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::kListBox: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      return list;
    }
    case ControlKind::kIcon: {
      auto* label = new QLabel(parent);
      label->setPixmap(QGuiApplication::windowIcon().pixmap(32, 32));
      return label;
    }
  }
  // Reached only by a value outside ControlKind, since every enumerator returns above.
  // BuildTemplate uses the result unchecked, so a new kind needs its own case here.
  return nullptr;
}

}  // namespace

void BuildTemplate(QWidget* parent, const DialogTemplate& templ) {
  auto* grid = new QGridLayout;
  std::map<int, QWidget*> byId;
  std::vector<std::pair<QLabel*, int>> buddies;
  QWidget* previous = nullptr;
  for (const ControlSpec& c : templ.controls) {
    QWidget* w = MakeControl(c, parent);
    w->setObjectName(ControlName(c.id));
    if (c.id) byId[c.id] = w;
    if (c.kind == ControlKind::kLabel && c.buddy) {
      buddies.emplace_back(static_cast<QLabel*>(w), c.buddy);
    } else if (qobject_cast<QAbstractButton*>(w)) {
      w->setAccessibleName(WithoutMnemonic(c.text));
    } else if (c.kind != ControlKind::kLabel) {
      w->setAccessibleName(WithoutMnemonic(c.text));
    }
    // An explicit hide keeps the control from appearing when its parent is shown, and the grid
    // gives it no room meanwhile.
    if (c.hidden) w->hide();
    grid->addWidget(w, c.row, c.column, c.rowSpan, c.columnSpan);
    if (w->focusPolicy() != Qt::NoFocus) {
      if (previous) QWidget::setTabOrder(previous, w);
      previous = w;
    }
  }
  // A label may stand in the table before the control it names, so buddies are resolved once every
  // control exists. The label's text replaces the accessible name set above; a buddy id not in the
  // table is skipped.
  for (auto [label, id] : buddies) {
    auto it = byId.find(id);
    if (it == byId.end()) continue;
    label->setBuddy(it->second);
    const QString name = WithoutMnemonic(label->text().toUtf8().constData());
    it->second->setAccessibleName(name);
    // The focus goes into a combo's edit part, which is heard by the label too.
    if (auto* combo = qobject_cast<QComboBox*>(it->second); combo && combo->lineEdit())
      combo->lineEdit()->setAccessibleName(name);
  }
  for (int r : templ.stretchRows) grid->setRowStretch(r, 1);
  for (int c : templ.stretchColumns) grid->setColumnStretch(c, 1);
  // Hands the grid over to parent, which must not have a layout yet: Qt does not replace an
  // existing one.
  parent->setLayout(grid);
  if (templ.caption) parent->setWindowTitle(QString::fromUtf8(templ.caption));
}

Dialog::Dialog(const DialogTemplate& templ, QWidget* owner) : m_window(new QDialog(owner)) {
  // The controls live in this widget, which fills the window; the window is
  // what is shown, so the template builds one widget tree whatever hosts it.
  setParent(m_window);
  BuildTemplate(this, templ);
  auto* layout = new QVBoxLayout(m_window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(this);
  if (templ.caption) m_window->setWindowTitle(QString::fromUtf8(templ.caption));
  m_window->setWindowModality(Qt::ApplicationModal);
  for (const ControlSpec& c : templ.controls) {
    if (c.kind != ControlKind::kButton && c.kind != ControlKind::kDefaultButton) continue;
    auto* button = Control<QPushButton>(c.id);
    // The handler runs long after this loop, when the template may be gone, so it captures a copy
    // of the number and not the specification.
    const int id = c.id;
    QObject::connect(button, &QPushButton::clicked, this, [this, id] {
      if (id == 1) {
        if (OnOk()) End(1);
      } else if (id == 2) {
        End(0);
      } else {
        OnCommand(id);
      }
    });
  }
}

Dialog::~Dialog() {
  // The window goes with this object; this widget leaves it first so that it
  // is not destroyed twice.
  QDialog* window = m_window;
  setParent(nullptr);
  delete window;
}

// Any result but 1 comes back as 0: after End(7) this returns 0.
int Dialog::RunModal() { return m_window->exec() == 1 ? 1 : 0; }

// done() hides the window and leaves exec(); the controls live on, so their contents can still be
// read after RunModal returns.
void Dialog::End(int result) { m_window->done(result); }

}  // namespace toolkit
