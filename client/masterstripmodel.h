#pragma once
// What the master strip shows and does besides the shared mixer controls:
// the "Audio enabled" switch, which starts every run unticked and is ticked
// exactly while a device is open, and the session clock, rewritten on every
// second meter refresh (every 100 ms).
// The metronome strip is the shared controls on StageStripTarget::Metronome
// alone.
#include <functional>

#include "client/stripmix.h"
#include "client/striptargets.h"
#include "toolkit/configattribute.h"

class AudioStreamer;
namespace engine {
class IntervalClient;
}

namespace guiclient {

class MasterStripModel {
 public:
  // device points at the application's streamer pointer, which the switch
  // follows; null leaves the switch as the user sets it.
  explicit MasterStripModel(engine::IntervalClient& client, toolkit::ConfigStore* store = nullptr,
                            AudioStreamer* const* device = nullptr);
  MasterStripModel(const MasterStripModel&) = delete;
  MasterStripModel& operator=(const MasterStripModel&) = delete;

  // The meters, the clock, and the switch brought in line with the device
  // (opened by a connect, closed by a disconnect or when it stopped).
  void RefreshMeters();
  // Ticks the switch when a device is open, unticks it otherwise, without
  // calling m_onAudioEnabled.
  void FollowDevice();

  // Ticking and unticking "Audio enabled": the application starts or stops
  // its audio device and lets blocks through to the engine or not, whether
  // or not the device opened. The switch then follows the device.
  std::function<void(bool)> m_onAudioEnabled;

  StageStripTarget m_target;
  StripMix m_mix;
  toolkit::BoolAttribute m_audioEnabled;  // not persisted
  toolkit::StringAttribute m_timeText;    // "%01d:%02d.%03d "

 private:
  engine::IntervalClient& m_client;
  AudioStreamer* const* m_device;
  bool m_following = false;
  unsigned m_refreshes = 0;
};

}  // namespace guiclient
