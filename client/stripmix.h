#pragma once
// The mixer controls every strip shares: volume and pan sliders with their
// texts, mute, solo and the effects switch, persisted under the strip's key
// prefix, and the peak meter with its level text and clip light. A change of
// any of them reaches the strip's target at once; the window binds its
// controls to the settings here and forwards the three clicks.
#include <string>

#include "client/meter.h"
#include "toolkit/configattribute.h"

namespace toolkit {
class ConfigStore;
}

namespace guiclient {

// Where a strip's mix parameters go (the engine, for each kind of strip its
// own way). The defaults do nothing; a strip without a meter reports -1.
class StripTarget {
 public:
  virtual ~StripTarget() = default;
  virtual void setVolume(float /*gain*/) {}
  virtual void setPan(float /*pan*/) {}
  virtual void setMute(bool /*on*/) {}
  virtual void setSolo(bool /*on*/) {}
  virtual void setFx(bool /*on*/) {}
  // The current peak, or -1 when no signal is available.
  virtual double getPeak() { return -1; }
};

// The channel number a local or remote strip shows: "%02d" of index + 1.
std::string ChannelNumberText(int channel);

class StripMix {
 public:
  // prefix: "Master", "Metronome", "local/channel 00", ...; a null store is
  // the process's.
  StripMix(const std::string& prefix, StripTarget& target, toolkit::ConfigStore* store = nullptr);
  StripMix(const StripMix&) = delete;
  StripMix& operator=(const StripMix&) = delete;

  // The deferred first application: every stored value reaches the target
  // and the texts exactly as if it had just changed.
  void ApplyStored();
  void ClickVolumeText() { m_volume.Set(63); }  // back to 0 dB
  void ClickPanText() { m_pan.Set(50); }        // back to centre
  void ClickClipLight();
  // One meter refresh (every 50 ms).
  void RefreshMeters();

  toolkit::IntAttribute m_pan;     // "%s/pan", 0..100
  toolkit::IntAttribute m_volume;  // "%s/volume", 0..100
  toolkit::IntAttribute m_mute;    // "%s/mute", 0/1
  toolkit::BoolAttribute m_solo;   // "%s/solo"
  toolkit::BoolAttribute m_fx;     // "%s/fx"
  // Shown, not persisted.
  toolkit::StringAttribute m_volumeText;
  toolkit::StringAttribute m_panText;
  toolkit::IntAttribute m_meterBar;
  toolkit::StringAttribute m_levelText;
  toolkit::IntAttribute m_clipLight;

 private:
  void OnVolume();
  void OnPan();
  void OnMute();
  void OnSolo();

  StripTarget& m_target;
  PeakMeter m_meter;
};

}  // namespace guiclient
