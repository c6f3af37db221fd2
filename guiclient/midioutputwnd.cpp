#include "guiclient/midioutputwnd.h"

#include <QListWidget>
#include <QPushButton>

#include "toolkit/dialogtemplate.h"

namespace guiclient {
namespace {

using K = toolkit::ControlKind;

const toolkit::DialogTemplate kTemplate = {
    MidiOutputDialog::kTemplate,
    kMidiOutputDialogCaption,
    {
        {0, K::kLabel, "MIDI output &devices:", 0, 0, 2, MidiOutputDialog::kListId},
        {MidiOutputDialog::kListId, K::kListBox, nullptr, 1, 0, 2},
        {1, K::kDefaultButton, "OK", 2, 0},
        {2, K::kButton, "Cancel", 2, 1},
    },
    {1},
    {0, 1},
};

}  // namespace

int RunMidiOutputWnd(QWidget* owner, MidiOutputDialog& model) {
  toolkit::Dialog dialog(kTemplate, owner);
  auto* list = dialog.Control<QListWidget>(MidiOutputDialog::kListId);
  // Device names come from other programs (JACK clients name their ports):
  // list items show them as plain text.
  for (const std::string& name : model.Names()) list->addItem(QString::fromStdString(name));
  if (model.Names().empty()) {
    // An empty list and a working OK would end in silence; the list says why
    // there is nothing to choose, and only Cancel is left to press.
    auto* none = new QListWidgetItem(kNoMidiOutputsText, list);
    none->setFlags(Qt::ItemIsEnabled);
    if (auto* ok = dialog.Control<QPushButton>(1)) ok->setEnabled(false);
  }
  QObject::connect(list, &QListWidget::itemSelectionChanged, &dialog, [list, &model] {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    model.Select(selected.isEmpty() ? -1 : list->row(selected.first()));
  });
  QObject::connect(list, &QListWidget::itemActivated, &dialog, [&dialog] { dialog.End(1); });
  list->setFocus();
  return dialog.RunModal() == 1 ? model.Ok() : MidiOutputDialog::Cancel();
}

}  // namespace guiclient
