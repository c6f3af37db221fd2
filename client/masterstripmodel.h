#pragma once
// What the master strip shows and does besides the shared mixer controls:
// the "Audio enabled" switch, which starts every run unticked, and the
// session clock, rewritten on every second meter refresh (every 100 ms).
// The metronome strip is the shared controls on StageStripTarget::Metronome
// alone.
#include <functional>

#include "client/stripmix.h"
#include "client/striptargets.h"
#include "toolkit/configattribute.h"

namespace engine {
class IntervalClient;
}

namespace guiclient {

class MasterStripModel {
 public:
  explicit MasterStripModel(engine::IntervalClient& client, toolkit::ConfigStore* store = nullptr);
  MasterStripModel(const MasterStripModel&) = delete;
  MasterStripModel& operator=(const MasterStripModel&) = delete;

  void RefreshMeters();

  // Ticking and unticking "Audio enabled": the application starts or stops
  // its audio device and lets blocks through to the engine or not, whether
  // or not the device opened.
  std::function<void(bool)> m_onAudioEnabled;

  StageStripTarget m_target;
  StripMix m_mix;
  toolkit::BoolAttribute m_audioEnabled;  // not persisted
  toolkit::StringAttribute m_timeText;    // "%01d:%02d.%03d "

 private:
  engine::IntervalClient& m_client;
  unsigned m_refreshes = 0;
};

}  // namespace guiclient
