#pragma once
// The master and metronome strips, and the strips without mixer controls:
// the interval bar, the section labels and the session controls.
#include <functional>

#include "client/masterstripmodel.h"
#include "client/stripmix.h"
#include "client/striptargets.h"
#include "guiclient/basicpanel.h"

namespace guiclient {

struct MasterParts {
  MasterParts(engine::IntervalClient& client, toolkit::ConfigStore* store, AudioStreamer* const* device)
      : m_model(client, store, device) {}
  MasterStripModel m_model;
};

class MasterPanel : private MasterParts, public BasicPanel {
 public:
  // "Audio enabled" follows *device.
  MasterPanel(ChannelListWnd& list, engine::IntervalClient& client, toolkit::ConfigStore* store,
              AudioStreamer* const* device);
  uint32_t getKind() const override { return kStripMaster; }
  int64_t getSortKey() const override { return 0; }
  void refreshMeters() override { m_model.RefreshMeters(); }
};

struct MetroParts {
  MetroParts(engine::IntervalClient& client, toolkit::ConfigStore* store)
      : m_metroTarget(StageStripTarget::Metronome(client)), m_metroMix("Metronome", m_metroTarget, store) {}
  // Declared before m_metroMix, which keeps a reference to it; swapping the two would hand the mix
  // an object not yet built.
  StageStripTarget m_metroTarget;
  StripMix m_metroMix;
};

// Its own mute, applied when the strip first applies its settings, wins over
// the program-wide "Metronome mute" while the strip exists.
class MetroPanel : private MetroParts, public BasicPanel {
 public:
  MetroPanel(ChannelListWnd& list, engine::IntervalClient& client, toolkit::ConfigStore* store);
  uint32_t getKind() const override { return kStripMetronome; }
  int64_t getSortKey() const override { return 1; }
};

struct IntervalBarParts {
  toolkit::IntAttribute m_position{"", 0};
};

class IntervalBarPanel : private IntervalBarParts, public TemplatePanel {
 public:
  IntervalBarPanel(QWidget* parent, engine::IntervalClient& client);
  uint32_t getKind() const override { return kStripIntervalBar; }
  // With no meaningful order inside this kind, the object's address serves as the key.
  int64_t getSortKey() const override { return identity(); }
  void refreshMeters() override;

 private:
  engine::IntervalClient& m_client;
};

class SectionLabelPanel : public TemplatePanel {
 public:
  SectionLabelPanel(QWidget* parent, bool remote);
  // One class stands in two places: the local label has order byte 30 and the remote label 50, on
  // either side of the local strips at 40.
  uint32_t getKind() const override { return m_remote ? kStripRemoteLabel : kStripLocalLabel; }
  int64_t getSortKey() const override { return identity(); }

 private:
  bool m_remote;
};

class SessionControlsPanel : public TemplatePanel {
 public:
  explicit SessionControlsPanel(QWidget* parent);
  uint32_t getKind() const override { return kStripSessionControls; }
  int64_t getSortKey() const override { return identity(); }
};

}  // namespace guiclient
