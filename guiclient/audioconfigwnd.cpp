/*
 * Lets the user pick an audio system and its settings, editing a model and handing the result to
 * the caller's settings on OK. Choosing a mode selects it in the model, then ShowPage replaces the
 * page below the list. FillDevicePage copies the model's fields into a device page and connects
 * the controls back, so edits reach the model as they are made and UpdateLatency can redraw the
 * derived text. The model's selection must change before ShowPage runs, because the page is filled
 * from it.
 */
#include "guiclient/audioconfigwnd.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>

#include "audio/asiomodule.h"
#include "audio/audiodevice.h"

namespace guiclient {
namespace {

using K = toolkit::ControlKind;

// The code finds controls by these ids: 1024 is the mode list, 1025 the holder whose layout takes
// the page, and 1 the OK button that ends the tab chain. The pages use 1024 again for their own
// device list, so a page's controls are looked up from m_page, not from the dialog.
const toolkit::DialogTemplate kDialog = {
    108,
    "ZARVEL audio I/O configuration",
    {
        {0, K::kLabel, "&Input/output system:", 0, 0, 1, 1024},
        {1024, K::kListCombo, nullptr, 0, 1, 2},
        {1025, K::kPlaceholder, "Device settings", 1, 0, 3},
        {1, K::kDefaultButton, "OK", 2, 1},
        {2, K::kButton, "Cancel", 2, 2},
    },
    {1},
    {0},
};

// Templates 116 and 117 carry the same controls.
const toolkit::DialogTemplate kDevicePage = {
    116,
    nullptr,
    {
        {0, K::kLabel, "Input &Device:", 0, 0, 1, 1024},
        {1024, K::kListCombo, nullptr, 0, 1, 4},
        {0, K::kLabel, "&Output Device:", 1, 0, 1, 1026},
        {1026, K::kListCombo, nullptr, 1, 1, 4},
        {0, K::kLabel, "Sample Format:", 2, 0},
        {1065, K::kRadio, "&16 bit", 2, 1},
        {1066, K::kRadio, "&24 bit", 2, 2},
        {1067, K::kRadio, "&32 bit", 2, 3},
        {0, K::kLabel, "Sample&rate:", 3, 0, 1, 1018},
        {1018, K::kDigitsEdit, nullptr, 3, 1},
        {0, K::kLabel, "hz", 3, 2},
        {0, K::kLabel, "&Buffers:", 4, 0, 1, 1051},
        {1051, K::kDigitsEdit, nullptr, 4, 1},
        {0, K::kLabel, "x", 4, 2},
        {1068, K::kDigitsEdit, "Block size", 4, 3},
        {0, K::kLabel, "bytes", 4, 4},
        {1069, K::kLabel, nullptr, 5, 1, 4},
    },
    {},
    {1, 3},
};

// Stands in for mode 3 when CreateAsioConfigPage returns null.
const toolkit::DialogTemplate kAsioPage = {
    109,
    nullptr,
    {
        {0, K::kLabel, "ASIO &Driver:", 0, 0, 1, 1070},
        {1070, K::kListCombo, nullptr, 0, 1, 2},
        {0, K::kLabel, "Input channels:", 1, 0},
        {1071, K::kListCombo, "First input channel", 1, 1},
        {1072, K::kListCombo, "Last input channel", 1, 2},
        {0, K::kLabel, "Output channels:", 2, 0},
        {1073, K::kListCombo, "Left output channel", 2, 1},
        {1074, K::kListCombo, "Right output channel", 2, 2},
        {1075, K::kButton, "ASIO &Configuration...", 3, 1, 2},
    },
    {},
    {1, 2},
};

QStringList ToList(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& n : names) list << QString::fromStdString(n);
  return list;
}

}  // namespace

// The index is set before the signal is connected, and the first page is shown by hand. The signal
// could not be relied on for it: adding the first name already makes index 0 current, so setting 0
// again changes nothing and would signal nothing.
AudioConfigWnd::AudioConfigWnd(QWidget* owner, AudioSettings& settings)
    : Dialog(kDialog, owner), m_settings(settings), m_model(settings, platform::SystemWaveApi(), platform::SystemDSoundApi()) {
  auto* modes = Control<QComboBox>(1024);
  for (const char* name : kAudioModeNames) modes->addItem(name);
  modes->setCurrentIndex(m_model.Selection());
  ShowPage(m_model.Selection());
  connect(modes, &QComboBox::currentIndexChanged, this, [this](int index) {
    m_model.Select(index);
    ShowPage(index);
  });
  modes->setFocus();
}

AudioConfigWnd::~AudioConfigWnd() = default;

// Expects index to be the model's selection already: for modes other than 3 it dereferences
// m_model.Page() without a check.
void AudioConfigWnd::ShowPage(int index) {
  // The old page goes without storing anything.
  delete m_page;
  // Deleting the page also ends the connections made with it as context, so no handler of the old
  // page can write into the new mode's fields.
  m_page = nullptr;
  QWidget* holder = Control<QWidget>(1025);
  if (index == 3) {
    auto* fromModule = static_cast<QWidget*>(CreateAsioConfigPage(static_cast<QWidget*>(this), m_model.AsioPageSettings()));
    // The model is told on each showing of mode 3 whether the module supplied the page, so the
    // answer follows the page now on screen.
    m_model.SetAsioModulePage(fromModule != nullptr);
    m_page = fromModule;
    if (!m_page) {
      m_page = new QWidget;
      toolkit::BuildTemplate(m_page, kAsioPage);
    }
  } else {
    m_page = new QWidget;
    toolkit::BuildTemplate(m_page, kDevicePage);
    FillDevicePage(*m_model.Page());
  }
  // Adding the page to the holder's layout also makes it a child of the holder. That has to come
  // before the tab order below, which links only widgets of the same window, and OnOk's ancestor
  // test depends on it too.
  holder->layout()->addWidget(m_page);
  m_page->show();
  // The page is made after the buttons; Tab goes from the mode list through
  // the page to OK.
  QWidget* previous = Control<QWidget>(1024);
  for (QWidget* w : m_page->findChildren<QWidget*>()) {
    // Only the page's own controls: not a combo's parts nor its popup.
    if (w->focusPolicy() == Qt::NoFocus || w->isHidden() || w->window() != window()) continue;
    if (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget())) continue;
    // Each control is linked behind the one before it, so the chain grows from the mode list in
    // the order findChildren gives. With no suitable control on the page, previous is still the
    // mode list and OK follows it directly.
    QWidget::setTabOrder(previous, w);
    previous = w;
  }
  QWidget::setTabOrder(previous, Control<QWidget>(1));
}

// Fills the controls from f first and connects each one afterwards, so filling does not write
// back. The handlers ask the model for its page again on each change and do not keep f.
void AudioConfigWnd::FillDevicePage(DevicePageFields& f) {
  auto* in = toolkit::FindControl<QComboBox>(m_page, 1024);
  auto* out = toolkit::FindControl<QComboBox>(m_page, 1026);
  in->addItems(ToList(f.inputDevices));
  out->addItems(ToList(f.outputDevices));
  in->setCurrentIndex(f.inputSelection);
  out->setCurrentIndex(f.outputSelection);
  connect(in, &QComboBox::currentIndexChanged, m_page, [this](int i) { m_model.Page()->inputSelection = i; });
  connect(out, &QComboBox::currentIndexChanged, m_page, [this](int i) { m_model.Page()->outputSelection = i; });
  // Radio buttons under one parent exclude each other, so going from 16 to 24 bit fires toggled
  // for both. The one going off stores nothing, the one going on stores 24, and the latency is
  // worked out after each.
  const std::pair<int, int> widths[] = {{1065, 16}, {1066, 24}, {1067, 32}};
  for (auto [id, bits] : widths) {
    auto* radio = toolkit::FindControl<QRadioButton>(m_page, id);
    radio->setChecked(f.width == bits);
    connect(radio, &QRadioButton::toggled, m_page, [this, bits = bits](bool on) {
      if (on) m_model.Page()->width = bits;
      UpdateLatency();
    });
  }
  // Pairs each edit with the string member it writes, so one handler serves all three. The text is
  // stored as typed, even half finished or empty, and the latency text is redone on every change.
  const std::pair<int, std::string DevicePageFields::*> edits[] = {
      {1018, &DevicePageFields::sampleRate}, {1051, &DevicePageFields::blockCount}, {1068, &DevicePageFields::blockSize}};
  for (auto [id, field] : edits) {
    auto* edit = toolkit::FindControl<QLineEdit>(m_page, id);
    edit->setText(QString::fromStdString(f.*field));
    connect(edit, &QLineEdit::textChanged, m_page, [this, field = field](const QString& t) {
      m_model.Page()->*field = t.toStdString();
      UpdateLatency();
    });
  }
  // Heard as what it says, the latency itself.
  toolkit::FindControl<QLabel>(m_page, 1069)->setAccessibleDescription("Latency");
  UpdateLatency();
}

// Does nothing when the model has no device page.
void AudioConfigWnd::UpdateLatency() {
  if (DevicePageFields* f = m_model.Page())
    toolkit::FindControl<QLabel>(m_page, 1069)->setText(QString::fromStdString(f->LatencyText()));
}

bool AudioConfigWnd::OnOk() {
  // The module's page writes its choices when told OK, before they are taken.
  if (m_model.Selection() == 3 && m_page && toolkit::FindControl(this, 1025)->isAncestorOf(m_page)) {
    // sendEvent returns only after the page has handled the event, so its choices are written
    // before m_model.Ok runs. A posted event would arrive too late.
    QEvent ok(static_cast<QEvent::Type>(kAsioPageOkEvent));
    QCoreApplication::sendEvent(m_page, &ok);
  }
  m_model.Ok(m_settings);
  return true;
}

// Returns nothing, so a caller cannot tell OK from Cancel except by looking at settings, which
// must stay alive until the dialog closes.
void RunAudioConfigWnd(QWidget* owner, AudioSettings& settings) {
  AudioConfigWnd dialog(owner, settings);
  dialog.RunModal();
}

}  // namespace guiclient
