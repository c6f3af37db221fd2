#pragma once
// The page of mode 3 that a streamer module puts into the client's audio
// configuration dialog: five rows of a label and a list, in the order of the
// five settings (driver, first and last input, left and right output), each
// list showing what the module can open by the names the system gives. OK
// (the client's event) writes the chosen indexes back.
#include <QWidget>
#include <string>
#include <vector>

class QComboBox;

struct AsioPageRow {
  const char* label;       // with its mnemonic: "&First input:"
  const char* objectName;  // what tests and scripts find the list by
  std::vector<std::string> items;
  const char* none;  // the one item of an empty list: "(no capture ports)"
};

class AsioConfigPage final : public QWidget {
 public:
  // settings: the five integers, valid while the page exists; a stored
  // index past its list shows the last item.
  AsioConfigPage(QWidget* parent, int* settings, const std::vector<AsioPageRow>& rows);

 protected:
  bool event(QEvent* e) override;

 private:
  int* m_settings;
  QComboBox* m_combos[5] = {};
};
