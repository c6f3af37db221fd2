/*
 * Builds mixer strips from dialog templates and ties their controls to a StripMix. TemplatePanel
 * makes the frame, the controls and their spoken names; BasicPanel then binds whichever mixer
 * controls the template has, so one constructor serves strips with different sets. Stored values
 * are applied later through a posted call, which leads to applyStored and then refreshExtras.
 * Clicks on the texts and the clip light arrive through an event filter, and the context menu is
 * left to the channel list.
 */
#include "guiclient/basicpanel.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include "client/mixmapping.h"
#include "client/stripmix.h"
#include "guiclient/channellistwnd.h"
#include "guiclient/striptemplates.h"
#include "toolkit/accessibility.h"
#include "toolkit/markedslider.h"

namespace guiclient {
namespace {

enum PostedCall { kApplyStored = 1 };

// Widths that are the same in every strip, so that the shared group's
// columns line up from strip to strip whatever each strip's texts are.
void FixWidths(TemplatePanel& panel) {
  const QFontMetrics fm(panel.font());
  // All widths scale with the panel's font. With an M of 8 pixels the pan slider gets 40 and the
  // volume slider 56.
  const int em = fm.horizontalAdvance('M');
  const auto fix = [&](int id, int width) {
    if (QWidget* w = panel.Control(id)) w->setFixedWidth(width);
  };
  fix(1012, em * 5);
  fix(1013, em * 7);
  // Sized for a long text plus half an M, so the column keeps its width while the value changes.
  fix(1042, fm.horizontalAdvance("100% l") + em / 2);
  fix(1041, fm.horizontalAdvance("-118. dB") + em / 2);
  // The two buttons of a pair share the larger of their size hints. For example, hints of 40 and
  // 44 give 44, but with "solo" 24 wide and an M of 8 the floor below is 48, so both get 48.
  int muteSolo = 0, fx = 0;
  for (int id : {1016, 1015}) {
    if (QWidget* w = panel.Control(id)) muteSolo = std::max(muteSolo, w->sizeHint().width());
  }
  for (int id : {1058, 1059}) {
    if (QWidget* w = panel.Control(id)) fx = std::max(fx, w->sizeHint().width());
  }
  // Whatever the strip has, the column is as wide as the widest pair.
  muteSolo = std::max(muteSolo, fm.horizontalAdvance("solo") + em * 3);
  fix(1016, muteSolo);
  fix(1015, muteSolo);
  // When the strip has neither FX control, fx is still 0, but fix then finds no widget to set it
  // on.
  fix(1058, fx);
  fix(1059, fx);
}

}  // namespace

// The deleter does nothing, because the setting is a member of a model: letting go of the last
// pointer must not free it.
toolkit::SettingPtr Held(toolkit::ConfigAttribute& setting) {
  return toolkit::SettingPtr(&setting, [](toolkit::ConfigAttribute*) {});
}

// Keeps a reference to templ for NameForReaders, so the template must outlive the panel.
TemplatePanel::TemplatePanel(const toolkit::DialogTemplate& templ, QWidget* parent)
    : QFrame(parent), m_template(templ) {
  toolkit::MakeAccessibleGroup(this);
  setFrameShape(QFrame::StyledPanel);
  // The list's workspace colour is behind the strips, not on them.
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  toolkit::BuildTemplate(this, templ);
  layout()->setContentsMargins(6, 3, 6, 3);
  // Relies on BuildTemplate having installed a grid layout, so this cannot move above that call.
  static_cast<QGridLayout*>(layout())->setVerticalSpacing(2);
}

void TemplatePanel::NameForReaders(const std::string& strip) {
  setAccessibleName(QString::fromStdString(strip));
  for (const toolkit::ControlSpec& c : m_template.controls) {
    // Entries with id 0 cannot be looked up one by one, and labels are left to be read by their
    // own text.
    if (c.id == 0 || c.kind == toolkit::ControlKind::kLabel) continue;
    if (QWidget* w = Control(c.id))
      w->setAccessibleName(QString::fromStdString(StripControlSpokenName(strip, toolkit::WithoutMnemonic(c.text).toStdString())));
  }
}

int TemplatePanel::getHeight() const { return sizeHint().height(); }

// StripRect holds edges while setGeometry wants a size: edges 6, 10, 206, 70 give a strip 200 wide
// and 60 high.
void TemplatePanel::setRect(const StripRect& r) { setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top); }

BasicPanel::BasicPanel(ChannelListWnd& list, const toolkit::DialogTemplate& templ, StripMix& mix, bool fxAvailable)
    : TemplatePanel(templ, list.viewport()), m_list(list), m_mix(mix) {
  if (auto* pan = Control<toolkit::MarkedSlider>(1012)) {
    pan->SetRangeAndMark(0, 100, kPanSliderCentre);
    toolkit::BindValue(pan, Held(mix.m_pan));
  }
  if (auto* volume = Control<toolkit::MarkedSlider>(1013)) {
    volume->SetRangeAndMark(0, 100, kVolumeSliderUnity);
    toolkit::BindValue(volume, Held(mix.m_volume));
  }
  const std::pair<int, toolkit::ConfigAttribute*> values[] = {
      {1016, &mix.m_mute},      {1015, &mix.m_solo},     {1058, &mix.m_fx},        {1041, &mix.m_volumeText},
      {1042, &mix.m_panText},   {1048, &mix.m_meterBar}, {1081, &mix.m_levelText}, {1073, &mix.m_clipLight},
  };
  // A control the template lacks is skipped, and its setting simply stays unbound.
  for (auto [id, setting] : values) {
    if (QWidget* w = Control(id)) toolkit::BindValue(w, Held(*setting));
  }
  // The clip light's 101 is fuller than the meter can be.
  if (auto* clip = Control<QProgressBar>(1073)) {
    clip->setRange(0, PeakMeter::kClipLit);
    const int em = QFontMetrics(font()).horizontalAdvance('M');
    clip->setFixedSize(em, em * 3 / 4);
    clip->installEventFilter(this);
    clip->setToolTip("Click to clear");
  }
  if (auto* meter = Control<QProgressBar>(1048)) {
    const QFontMetrics fm(font());
    meter->setMinimumWidth(fm.horizontalAdvance('M') * 4);
    meter->setFixedHeight(fm.height() * 3 / 4);
  }
  for (int id : {1041, 1042}) {
    if (auto* text = Control<QLabel>(id)) {
      // A QLabel has no clicked signal, so the press is caught in eventFilter.
      text->installEventFilter(this);
      text->setToolTip(id == 1041 ? "Click for 0 dB" : "Click for centre");
    }
  }
  if (!fxAvailable) {
    for (int id : {1058, 1059}) {
      if (QWidget* w = Control(id)) w->setEnabled(false);
    }
  }
  FixWidths(*this);
  // Once this window exists and the message loop runs again.
  PostCall(kApplyStored, nullptr);
}

void BasicPanel::refreshMeters() { m_mix.RefreshMeters(); }

// Reached through the posted call and not from the constructor, where a virtual call would still
// run BasicPanel's own empty refreshExtras instead of the derived strip's.
void BasicPanel::applyStored() {
  m_mix.ApplyStored();
  refreshExtras();
}

void BasicPanel::OnPostedCall(int n, void*) {
  if (n == kApplyStored) applyStored();
}

// A missing control gives null, which never equals watched. The press is passed on to the base
// class and not swallowed. Qt reports the second press of a double click as another event type, so
// a double click resets once.
bool BasicPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Control(1041)) m_mix.ClickVolumeText();
    if (watched == Control(1042)) m_mix.ClickPanText();
    if (watched == Control(1073)) m_mix.ClickClipLight();
  }
  return TemplatePanel::eventFilter(watched, event);
}

void BasicPanel::contextMenuEvent(QContextMenuEvent* event) {
  m_list.ShowStripMenu(this, event->globalPos());
  // Accepting the event keeps it from going on to the list, which would open its own menu as well.
  event->accept();
}

}  // namespace guiclient
