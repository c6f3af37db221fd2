/*
 * Adds to the shared mixer strip what local and remote channels need. A local strip binds its
 * model's fields, creates or destroys the channel's effect instance as the FX switch changes, and
 * runs a MIDI clock from the master box and the start and stop buttons. The base class's posted
 * first application ends in refreshExtras, which brings the clock in line with its box. A remote
 * strip shows the owner's names read-only and enables its controls by subscription. In both, the
 * model sits in a base class built before the widgets bound to it.
 */
#include "guiclient/channelpanels.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "client/fxprocessor.h"
#include "engine/intervalclient.h"
#include "guiclient/channellistwnd.h"
#include "guiclient/midioutputwnd.h"
#include "guiclient/striptemplates.h"
#include "streamer/audiostreamer.h"
#include "toolkit/services.h"

namespace guiclient {
namespace {

// What the clock's worker reads of the engine. The strip goes before the
// engine, and its clock with it.
IntervalClockSource ClockSource(engine::IntervalClient& client) {
  // Holds the engine by reference and is called again for each reading. A negative position is
  // reported as 0, so -1 becomes 0; the interval's length is fetched only because the call returns
  // both.
  return [&client](int* position, int* bpm) {
    int length = 0;
    client.GetIntervalPosition(position, &length);
    if (*position < 0) *position = 0;
    client.GetActiveTempo(bpm, nullptr);
    return true;
  };
}

}  // namespace

LocalParts::LocalParts(engine::IntervalClient& client, int channel, AudioStreamer* const* device,
                       toolkit::ConfigStore* store, platform::MidiApi& midi)
    : m_model(client, channel, device, store), m_clock(midi, ClockSource(client)) {}

// LocalParts comes first because BasicPanel's constructor already binds m_model.m_mix. A processor
// that is not loaded is kept as null, so the other methods need test only m_fx.
LocalChannelPanel::LocalChannelPanel(ChannelListWnd& list, engine::IntervalClient& client, int channel,
                                     AudioStreamer* const* device, FxProcessor* fx, toolkit::ConfigStore* store,
                                     platform::MidiApi& midi)
    : LocalParts(client, channel, device, store, midi),
      BasicPanel(list, LocalStripTemplate(), m_model.m_mix, fx && fx->IsLoaded()),
      m_client(client),
      m_device(device),
      m_fx(fx && fx->IsLoaded() ? fx : nullptr) {
  const std::pair<int, toolkit::ConfigAttribute*> values[] = {
      {1061, &m_model.m_number},   {1010, &m_model.m_name},   {1037, &m_model.m_broadcasting},
      {1087, &m_model.m_sourceText}, {1090, &m_masterClock},
  };
  // Not checked for null, unlike the bindings in BasicPanel: the local template has to contain all
  // of these ids.
  for (auto [id, setting] : values) toolkit::BindValue(Control(id), Held(*setting));
  NameForReaders(LocalStripSpokenName(channel));
  Control<QLineEdit>(1010)->setMaxLength(255);
  // The clock's buttons as narrow as their texts allow.
  for (int id : {1091, 1001}) {
    // The limit is twice the text's width, so a text of 20 pixels allows a button of at most 40.
    auto* button = Control<QPushButton>(id);
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) * 2);
  }

  // "edit fx..." only while the switch is on, and never without a processor.
  if (m_fx) {
    toolkit::BindEnable(Control(1059), Held(m_model.m_mix.m_fx), 0);
  }
  m_model.m_target.m_onFx = [this](bool on) { SetFx(on); };
  connect(Control<QPushButton>(1059), &QPushButton::clicked, this, [this] { EditFx(); });

  // The parent window and the device chooser are set here, before the posted first application can
  // reach OnMasterClock, which may open the clock's device.
  m_clock.SetParentWindow(static_cast<QWidget*>(this));
  m_clock.SetDeviceChooser([this](MidiOutputDialog& dialog) { return RunMidiOutputWnd(window(), dialog); });
  // Runs on each change of the box, including the one OnMasterClock makes itself; its
  // m_applyingClock guard is there for that.
  m_masterClock.AddDependent([this](toolkit::ConfigAttribute&) { OnMasterClock(); });
  connect(Control<QPushButton>(1091), &QPushButton::clicked, this, [this] {
    m_clockControls.PressStart();
    ShowClockState();
  });
  connect(Control<QPushButton>(1001), &QPushButton::clicked, this, [this] {
    m_clockControls.PressStop();
    ShowClockState();
  });
  ShowClockState();
}

// Reads through the pointer on each call, so a device opened or replaced later is seen. The result
// is 0 while there is none.
int LocalChannelPanel::SampleRate() const {
  AudioStreamer* device = m_device ? *m_device : nullptr;
  return device ? device->m_sampleRate : 0;
}

// Compares the wanted state with what exists, so repeating a value is harmless: on with an
// instance present creates no second one, and off without one destroys nothing.
void LocalChannelPanel::SetFx(bool on) {
  if (!m_fx) return;
  const int n = m_model.Channel();
  const bool has = m_fx->InstanceOf(&m_client, n) != nullptr;
  if (on && !has) m_fx->CreateForChannel(&m_client, n, SampleRate());
  if (!on && has) m_fx->DestroyForChannel(&m_client, n);
}

// An editor that is already open is only shown and brought to the front. The timer is made just
// when EditFx reports a new window, otherwise each click would add another one ticking the same
// editor.
void LocalChannelPanel::EditFx() {
  if (!m_fx) return;
  const int n = m_model.Channel();
  bool created = false;
  auto* editor = static_cast<QWidget*>(m_fx->EditFx(&m_client, n, static_cast<QWidget*>(window()), &created));
  if (!editor) return;
  if (created) {
    // The timer lives on the editor window and goes with it; it stops
    // calling once this strip (and with it the channel's instance) is gone.
    auto* timer = new QTimer(editor);
    timer->setObjectName("fx editor timer");
    // The editor can outlive the strip, so the handler holds this guarded pointer, which turns
    // null when the strip is destroyed, and not a plain this.
    QPointer<LocalChannelPanel> self(this);
    connect(timer, &QTimer::timeout, editor, [self, timer] {
      if (!self) {
        timer->stop();
        return;
      }
      self->m_fx->Tick(&self->m_client, self->m_model.Channel());
    });
    timer->start(FxProcessor::kEditorTimerMs);
  }
  editor->show();
  editor->raise();
  editor->activateWindow();
}

// Passes the box to the clock controls, then sets the box to what they report. Say the box goes to
// 1, opening fails and Checked() gives 0: the user sees the error, the box is set back to 0, and
// that change calls this method again, which returns at the guard.
void LocalChannelPanel::OnMasterClock() {
  if (m_applyingClock) return;
  m_applyingClock = true;
  const int result = m_clockControls.SetMasterBox(m_masterClock.Get());
  if (result == kMidiClockOpenFailed)
    toolkit::ShowMessageBox(window(), QString::fromStdString(m_clock.ErrorText()), kMidiErrorCaption,
                            toolkit::kMessageOk);
  // The guard is still up while the message box runs its own event loop, so a change of the box
  // made meanwhile is not acted on; this line brings it back to the controls' state.
  if (m_masterClock.Get() != m_clockControls.Checked()) m_masterClock.Set(m_clockControls.Checked());
  m_applyingClock = false;
  ShowClockState();
}

// The buttons do not follow m_clockControls by themselves, so this has to be called after anything
// that may change its state.
void LocalChannelPanel::ShowClockState() {
  Control(1091)->setEnabled(m_clockControls.StartEnabled());
  Control(1001)->setEnabled(m_clockControls.StopEnabled());
}

void LocalChannelPanel::refreshExtras() {
  m_model.RefreshExtras();
  // Called directly, because the value the box has at the start must take effect without a change
  // to announce it.
  OnMasterClock();
}

void LocalChannelPanel::onDeviceChanged() {
  // With no device the rate handed on is 0.
  if (m_fx) m_fx->ApplySampleRate(&m_client, m_model.Channel(), SampleRate());
  m_model.RefreshSourceText();
}

// Only a decision to remove needs work here; for other commands the model's handling is enough.
void LocalChannelPanel::onContextCommand(int id) {
  const LocalStripCommand decided = m_model.OnContextCommand(id);
  if (decided.action != LocalStripCommand::kRemove) return;
  // The channel's instance goes with it, saved, before the engine forgets it.
  if (m_fx) m_fx->DestroyForChannel(&m_client, m_model.Channel());
  // Kept as the last statement, since the strip is given up for removal here and its members
  // should not be used afterwards.
  m_list.Mixer().RemoveLocalChannel(this);
}

// Passes false for fxAvailable, so any FX controls the remote template has stay disabled.
RemoteChannelPanel::RemoteChannelPanel(ChannelListWnd& list, engine::IntervalClient& client, const std::string& key,
                                       int channel, toolkit::ConfigStore* store)
    : RemoteParts(client, key, channel, store), BasicPanel(list, RemoteStripTemplate(), m_model.m_mix, false) {
  const std::pair<int, toolkit::ConfigAttribute*> values[] = {
      {1046, &m_model.m_subscribe},
      {1011, &m_model.m_keyText},
      {1033, &m_model.m_number},
      {1010, &m_model.m_channelName},
  };
  for (auto [id, setting] : values) toolkit::BindValue(Control(id), Held(*setting));
  for (int id : {1011, 1010}) Control<QLineEdit>(id)->setReadOnly(true);
  // Subscription governs these controls, and ids the template lacks are skipped.
  for (int id : kRemoteSubscribedControls) {
    if (QWidget* w = Control(id)) toolkit::BindEnable(w, Held(m_model.m_subscribe), 0);
  }
  // The channel is heard by the name its owner gives it, also a new one.
  const auto name = [this] {
    // Reads the channel name afresh on each call, so the dependent added below announces the new
    // name and not the one from construction.
    NameForReaders(RemoteStripSpokenName(m_model.UserKey(), m_model.Channel(), m_model.m_channelName.Get()));
  };
  name();
  m_model.m_channelName.AddDependent([name](toolkit::ConfigAttribute&) { name(); });
}

}  // namespace guiclient
