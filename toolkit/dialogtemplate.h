#pragma once
// Dialogs from templates. A template is a table of controls, each with its
// numeric id, kind, text and place in a grid; building it into a widget
// gives every control the object name "id" followed by its number, so that
// code and tests reach a control by the number the dialog is known by.
//
// Accessibility: a label names the control given as its buddy (its text
// without "&" becomes that control's accessible name and its mnemonic moves
// the focus there); buttons and check boxes are named by their own text; a
// control with neither gets the template's text as its accessible name; a
// combo box is heard by that name, its entry is its value.
// The tab order is the table's order.
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <vector>

class QDialog;

namespace toolkit {

enum class ControlKind {
  kLabel,         // static text; buddy names the control it labels
  kEdit,          // one-line edit
  kPasswordEdit,  // one-line edit with hidden characters
  kDigitsEdit,    // one-line edit that takes digits only
  kEditCombo,     // drop-down with an edit part, list not sorted
  kListCombo,     // drop-down list, not sorted
  kCheck,
  kRadio,
  kButton,
  kDefaultButton,
  kReadOnlyText,  // read-only multi-line text
  kPlaceholder,   // an empty area where a page goes
  kIcon,          // the program icon
  kSlider,        // horizontal track bar; its range and mark are set by its window
  kProgress,      // progress bar 0..100 without text
  kListBox,       // a list of plain texts, one selectable
};

struct ControlSpec {
  int id;  // 0 for a control nothing refers to (a label without an id)
  ControlKind kind;
  const char* text;
  int row, column;
  int columnSpan = 1;
  int buddy = 0;        // labels: id of the labelled control
  bool hidden = false;  // e.g. a default button that only catches Enter
  int rowSpan = 1;
};

struct DialogTemplate {
  int id;
  const char* caption;  // may be null (a child page)
  std::vector<ControlSpec> controls;
  // Grid rows and columns that take the extra space when the window grows.
  std::vector<int> stretchRows, stretchColumns;
};

// "&Continue" -> "Continue" ("&&" stays one "&").
QString WithoutMnemonic(const char* text);

// Builds the template's controls into parent, laid out in a grid.
void BuildTemplate(QWidget* parent, const DialogTemplate& templ);
QString ControlName(int id);
// The control with that id below root, or null (also when it is not a T).
template <typename T>
T* FindControl(const QWidget* root, int id) {
  return root->findChild<T*>(ControlName(id));
}
QWidget* FindControl(const QWidget* root, int id);

// The modal dialog of a template: button 1 ends it with result 1, button 2
// and closing the window with 0; any other button calls OnCommand with its id.
class Dialog : public QWidget {
 public:
  explicit Dialog(const DialogTemplate& templ, QWidget* owner = nullptr);
  ~Dialog() override;
  // Runs application-modal until ended; returns the result.
  int RunModal();
  void End(int result);
  QDialog* Window() const { return m_window; }
  template <typename T>
  T* Control(int id) const {
    return FindControl<T>(this, id);
  }

 protected:
  // A button other than 1 and 2. OK (1) runs OnOk first, which may refuse
  // by returning false.
  virtual void OnCommand(int id) {}
  virtual bool OnOk() { return true; }

 private:
  QDialog* m_window;
};

}  // namespace toolkit
