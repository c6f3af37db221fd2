#include "toolkit/accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QVariant>

namespace toolkit {
namespace {

const char kGroupProperty[] = "toolkitAccessibleGroup";

// Children as Qt's own combo interface has them: the popup's list, then the
// edit part; the name is the label's, the entry the value. As the name no
// longer tells the entry, the list does, as a reader looks for it: the
// entry is the list's selected item, also while the list is closed.
class AccessibleCombo : public QAccessibleWidget {
 public:
  explicit AccessibleCombo(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {
    SelectEntry(combo);
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] { SelectEntry(combo); });
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return Entry();
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const QString name = widget()->accessibleName();
    return name.isEmpty() ? Entry() : name;
  }
  int childCount() const override { return Combo()->lineEdit() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(Combo()->view());
    if (index == 1 && Combo()->lineEdit()) return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == Combo()->view()) return 0;
    if (Combo()->lineEdit() && child->object() == Combo()->lineEdit()) return 1;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QLineEdit* edit = Combo()->lineEdit();
    if (edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y)) return child(1);
    return nullptr;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.editable = Combo()->isEditable();
    // The list shows in a popup of the combo's own.
    const QWidget* popup = QApplication::activePopupWidget();
    s.expanded = popup && popup->parentWidget() == Combo();
    s.collapsed = !s.expanded;
    return s;
  }
  QStringList actionNames() const override {
    QStringList names{showMenuAction(), pressAction()};
    for (const QString& name : QAccessibleWidget::actionNames())
      if (!names.contains(name)) names << name;
    return names;
  }
  void doAction(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
    if (state().expanded) {
      Combo()->hidePopup();
    } else {
      Combo()->showPopup();
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  static void SelectEntry(QComboBox* combo) {
    QItemSelectionModel* selection = combo->view()->selectionModel();
    const QModelIndex entry = combo->model()->index(combo->currentIndex(), combo->modelColumn(), combo->rootModelIndex());
    if (!entry.isValid()) {
      selection->clearSelection();
    } else if (!selection->isSelected(entry)) {
      selection->select(entry, QItemSelectionModel::ClearAndSelect);
    }
  }
  QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
  QString Entry() const { return Combo()->lineEdit() ? Combo()->lineEdit()->text() : Combo()->currentText(); }
};

// A strip of controls: a named panel, not a filler.
class AccessibleGroup : public QAccessibleWidget {
 public:
  explicit AccessibleGroup(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
};

// A popup menu's parent is the application, whose children Qt gives as its
// windows but popups: a reader walking down never finds a context menu.
// Here the application's children are its windows, then its open menus.
class AccessibleApplication : public QAccessibleApplication {
 public:
  int childCount() const override {
    return QAccessibleApplication::childCount() + static_cast<int>(Menus().size());
  }
  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QMenu*> menus = Menus();
    return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus[index - windows]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const int window = QAccessibleApplication::indexOfChild(child);
    if (window >= 0 || !child) return window;
    const qsizetype menu = Menus().indexOf(qobject_cast<QMenu*>(child->object()));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + static_cast<int>(menu);
  }

 private:
  // The open menus that stand under the application (a submenu stands
  // under its menu).
  static QList<QMenu*> Menus() {
    QList<QMenu*> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* menu = qobject_cast<QMenu*>(w);
      if (!menu || !menu->isVisible()) continue;
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
      QAccessibleInterface* parent = iface ? iface->parent() : nullptr;
      if (parent && parent->object() == qApp) open << menu;
    }
    return open;
  }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (object && object == qApp) return new AccessibleApplication;
  if (auto* combo = qobject_cast<QComboBox*>(object)) return new AccessibleCombo(combo);
  if (object && object->isWidgetType() && object->property(kGroupProperty).toBool())
    return new AccessibleGroup(static_cast<QWidget*>(object));
  return nullptr;
}

void InstallFactory() {
  // Factories installed later are asked first: this one before Qt's own.
  static const bool installed = (QAccessible::installFactory(&Factory), true);
  (void)installed;
}

class KeyboardMenus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier) return false;
    QWidget* target = QApplication::focusWidget();
    // An open popup has the keyboard; it is not asked for another.
    if (!target || QApplication::activePopupWidget()) return false;
    // Where the Menu key's menu opens: at the focus widget's cursor, which is
    // the middle of a widget that has none.
    const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), Qt::NoModifier);
    QCoreApplication::sendEvent(target, &menu);
    return true;
  }
};

}  // namespace

void InstallAccessibility() { InstallFactory(); }

void MakeAccessibleGroup(QWidget* widget) {
  InstallFactory();
  widget->setProperty(kGroupProperty, true);
}

void InstallKeyboardContextMenus() {
  // One per application object: the filter goes with it.
  static QPointer<KeyboardMenus> filter;
  if (filter || !qApp) return;
  filter = new KeyboardMenus(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace toolkit
