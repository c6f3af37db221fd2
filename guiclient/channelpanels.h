/*
 * Each strip is a BasicPanel backed by a strip model, and the overrides answer the channel list
 * mostly by forwarding to that model. The parts structs are private bases listed ahead of
 * BasicPanel, so the model, and for a local strip its MIDI clock too, is built before the panel
 * base and destroyed after it. Keep that base order when changing either class.
 */
#pragma once
// The local and remote channel strips.
#include "audio/midiclockcontrols.h"
#include "audio/midiclockoutput.h"
#include "client/localstripmodel.h"
#include "client/remotestripmodel.h"
#include "guiclient/basicpanel.h"

class AudioStreamer;

namespace guiclient {

class FxProcessor;

struct LocalParts {
  LocalParts(engine::IntervalClient& client, int channel, AudioStreamer* const* device, toolkit::ConfigStore* store,
             platform::MidiApi& midi);
  // Members are built in this order: m_clockControls takes m_clock in its initialiser, so m_clock
  // must stay declared before it, and it is then also destroyed after it.
  LocalStripModel m_model;
  MidiClockOutput m_clock;
  MidiClockControls m_clockControls{m_clock};
  toolkit::BoolAttribute m_masterClock{"", false};  // "Master MIDI Clock", starts unticked
};

class LocalChannelPanel : private LocalParts, public BasicPanel {
 public:
  // fx: the effects processor, null or not loaded when there is none.
  LocalChannelPanel(ChannelListWnd& list, engine::IntervalClient& client, int channel, AudioStreamer* const* device,
                    FxProcessor* fx, toolkit::ConfigStore* store, platform::MidiApi& midi);
  uint32_t getKind() const override { return kStripLocal; }
  int64_t getSortKey() const override { return m_model.SortKey(); }
  int getChannelIndex() const override { return m_model.Channel(); }
  void onDeviceChanged() override;
  void refreshExtras() override;
  Menu fillContextMenu(int base) override { return m_model.ContextMenu(base); }
  void onContextCommand(int id) override;

  MidiClockOutput& Clock() { return m_clock; }

 private:
  void SetFx(bool on);
  void EditFx();
  void OnMasterClock();
  void ShowClockState();
  int SampleRate() const;

  // Held by reference, so the engine client must outlive the strip.
  engine::IntervalClient& m_client;
  // Points to the variable that holds the device, not to the device, so the strip sees a device
  // that is opened, closed or replaced later. The variable itself must outlive the strip.
  AudioStreamer* const* m_device;
  FxProcessor* m_fx;
  bool m_applyingClock = false;
};

struct RemoteParts {
  RemoteParts(engine::IntervalClient& client, const std::string& key, int channel, toolkit::ConfigStore* store)
      : m_model(client, key, channel, store) {}
  RemoteStripModel m_model;
};

class RemoteChannelPanel : private RemoteParts, public BasicPanel {
 public:
  RemoteChannelPanel(ChannelListWnd& list, engine::IntervalClient& client, const std::string& key, int channel,
                     toolkit::ConfigStore* store);
  uint32_t getKind() const override { return kStripRemote; }
  int64_t getSortKey() const override { return m_model.SortKey(); }
  int getChannelIndex() const override { return m_model.Channel(); }
  std::string getUserKey() const override { return m_model.UserKey(); }
  void refresh() override { m_model.Refresh(); }
  void refreshExtras() override { m_model.RefreshExtras(); }
};

}  // namespace guiclient
