#pragma once
// What a local channel's strip shows and does besides the shared mixer
// controls: the channel number, the stored name and transmit switch that go
// to the engine (and from there to the server) on every edit, the source
// text, the context menu of sources and what its commands do.
#include <cstdint>
#include <string>

#include "client/stripmenu.h"
#include "client/stripmix.h"
#include "client/striporder.h"
#include "client/striptargets.h"
#include "toolkit/configattribute.h"

class AudioStreamer;
namespace engine {
class IntervalClient;
}

namespace guiclient {

class LocalStripModel {
 public:
  // device points at the application's streamer pointer; a null store is the
  // process's.
  LocalStripModel(engine::IntervalClient& client, int channel, AudioStreamer* const* device,
                  toolkit::ConfigStore* store = nullptr);
  LocalStripModel(const LocalStripModel&) = delete;
  LocalStripModel& operator=(const LocalStripModel&) = delete;

  int Channel() const { return m_channel; }
  int64_t SortKey() const { return LocalStripSortKey(m_channel); }
  // The deferred first application: the mix settings, then the extras (the
  // stored name and transmit switch replace what the engine was given).
  void ApplyStored();
  // Re-delivers the transmit switch, which pushes the name too.
  void RefreshExtras() { OnBroadcasting(); }
  // After a source change and when the audio device changed.
  void RefreshSourceText();

  Menu ContextMenu(int base) const;
  // Carries out a source choice; returns what the command asks for, so that
  // the caller removes the strip on kRemove (the channel list does that).
  LocalStripCommand OnContextCommand(int command);
  // "edit fx..." is offered only while the effects switch is on and the
  // processor is loaded.
  bool EditFxEnabled(bool processorLoaded) const { return processorLoaded && m_mix.m_fx.Get(); }

  LocalStripTarget m_target;
  StripMix m_mix;
  toolkit::StringAttribute m_name;          // "user settings/local/channel %02d/name"
  toolkit::BoolAttribute m_broadcasting;    // "user settings/local/channel %02d/broadcasting"
  toolkit::StringAttribute m_number;        // "%02d" of the index + 1, shown
  toolkit::StringAttribute m_sourceText;    // shown

 private:
  void OnName();
  void OnBroadcasting();
  int Source() const;
  AudioStreamer* Device() const { return m_device ? *m_device : nullptr; }

  engine::IntervalClient& m_client;
  int m_channel;
  AudioStreamer* const* m_device;
};

}  // namespace guiclient
