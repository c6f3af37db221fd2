/*
 * Builds the strips that are not tied to a single channel from their dialog templates and connects
 * their controls. Strips with values of their own inherit a parts struct as first base, so the
 * model or position exists before the panel base and the bindings that use it. Clicks and switches
 * on the master strip are passed on to the channel list's callbacks.
 */
#include "guiclient/stagepanels.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "guiclient/channellistwnd.h"
#include "guiclient/striptemplates.h"

namespace guiclient {
namespace {

void Bold(QWidget* label) {
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
}

}  // namespace

MasterPanel::MasterPanel(ChannelListWnd& list, engine::IntervalClient& client, toolkit::ConfigStore* store,
                         AudioStreamer* const* device)
    : MasterParts(client, store, device), BasicPanel(list, MasterStripTemplate(), m_model.m_mix, false) {
  Bold(Control(0));
  NameForReaders(kMasterStripName);
  toolkit::BindValue(Control(1053), Held(m_model.m_audioEnabled));
  toolkit::BindValue(Control(1083), Held(m_model.m_timeText));
  // The callback is tested when it fires, not here, so the list's owner may assign it after the
  // panel is built.
  m_model.m_onAudioEnabled = [&list](bool on) {
    if (list.m_onAudioEnabled) list.m_onAudioEnabled(on);
  };
  connect(Control<QPushButton>(1019), &QPushButton::clicked, this, [&list] {
    if (list.m_configureAudio) list.m_configureAudio();
  });
}

MetroPanel::MetroPanel(ChannelListWnd& list, engine::IntervalClient& client, toolkit::ConfigStore* store)
    : MetroParts(client, store), BasicPanel(list, MetronomeStripTemplate(), m_metroMix, false) {
  Bold(Control(0));
  NameForReaders(kMetronomeStripName);
}

IntervalBarPanel::IntervalBarPanel(QWidget* parent, engine::IntervalClient& client)
    : TemplatePanel(IntervalBarTemplate(), parent), m_client(client) {
  auto* bar = Control<QProgressBar>(1035);
  // Multiplying before dividing keeps the integer arithmetic right: a hint of 24 pixels gives 16,
  // while 2 / 3 alone would be 0.
  bar->setMaximumHeight(bar->sizeHint().height() * 2 / 3);
  toolkit::BindValue(bar, Held(m_position));
}

void IntervalBarPanel::refreshMeters() { m_position.Set(IntervalBarValue(m_client, m_position.Get())); }

SectionLabelPanel::SectionLabelPanel(QWidget* parent, bool remote)
    : TemplatePanel(SectionLabelTemplate(remote), parent), m_remote(remote) {
  Bold(Control(0));
  setAccessibleName(static_cast<QLabel*>(Control(0))->text());
}

SessionControlsPanel::SessionControlsPanel(QWidget* parent) : TemplatePanel(SessionControlsTemplate(), parent) {
  Bold(Control(0));
}

}  // namespace guiclient
