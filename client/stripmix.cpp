/*
 * Connects a strip's stored mix settings to the target that carries them out. A change of a
 * setting runs its handler, which converts the value, passes it to the target and, for volume and
 * pan, rewrites the text beside the slider. ApplyStored runs the same handlers once for the values
 * already stored. Metering goes the other way: RefreshMeters reads the target's peak and updates
 * the bar, level text and clip light through the meter.
 */
#include "client/stripmix.h"

#include <algorithm>
#include <cstdio>

#include "client/mixmapping.h"
#include "client/settingdefaults.h"

namespace guiclient {
namespace {

// The row is a pattern such as "%s/pan" and must be listed in the settings table; the prefix fills
// in the strip's part of the name.
std::string Named(const std::string& prefix, const char* row) {
  return toolkit::SettingName(*toolkit::FindClientSetting(row), prefix);
}

// A stored value beyond the slider's travel (a hand-edited file) would
// otherwise reach the engine as an unbounded gain.
int SliderValue(const toolkit::IntAttribute& setting) { return std::clamp(setting.Get(), 0, 100); }

}  // namespace

std::string ChannelNumberText(int channel) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", channel + 1);
  return text;
}

StripMix::StripMix(const std::string& prefix, StripTarget& target, toolkit::ConfigStore* store)
    : m_pan(Named(prefix, "%s/pan").c_str(), SettingDefaultInt("%s/pan"), store),
      m_volume(Named(prefix, "%s/volume").c_str(), SettingDefaultInt("%s/volume"), store),
      m_mute(Named(prefix, "%s/mute").c_str(), SettingDefaultInt("%s/mute"), store),
      m_solo(Named(prefix, "%s/solo").c_str(), SettingDefaultInt("%s/solo") != 0, store),
      m_fx(Named(prefix, "%s/fx").c_str(), SettingDefaultInt("%s/fx") != 0, store),
      m_volumeText("", "0.0", store),
      m_panText("", "Center", store),
      m_meterBar("", 0, store),
      m_levelText("", "", store),
      m_clipLight("", 0, store),
      m_target(target) {
  // The handlers hold this object's address, so the strip mix must stay where it was built.
  m_volume.AddDependent([this](toolkit::ConfigAttribute&) { OnVolume(); });
  m_pan.AddDependent([this](toolkit::ConfigAttribute&) { OnPan(); });
  m_mute.AddDependent([this](toolkit::ConfigAttribute&) { OnMute(); });
  m_solo.AddDependent([this](toolkit::ConfigAttribute&) { OnSolo(); });
  m_fx.AddDependent([this](toolkit::ConfigAttribute&) { m_target.setFx(m_fx.Get()); });
}

void StripMix::ApplyStored() {
  OnVolume();
  OnPan();
  // Mute goes before solo, so if both are stored as on, mute wins: OnMute switches solo off before
  // OnSolo reads it.
  OnMute();
  OnSolo();
  m_target.setFx(m_fx.Get());
}

void StripMix::OnVolume() {
  // Text and gain both come from the limited value, so a stored 150 sounds and reads like 100
  // while the setting itself keeps 150.
  const float db = VolumeSliderToDb(SliderValue(m_volume));
  m_target.setVolume(DbToGain(db));
  m_volumeText.Set(VolumeText(db).c_str());
}

void StripMix::OnPan() {
  const float pan = PanSliderToPan(SliderValue(m_pan));
  m_target.setPan(pan);
  m_panText.Set(PanText(pan).c_str());
}

// Mute and solo are never on together: turning one on turns the other off,
// and that change in turn reaches the target.
void StripMix::OnMute() {
  const bool on = m_mute.Get() != 0;
  m_target.setMute(on);
  // The exchange ends here, because a handler that finds its setting off does not touch the other
  // one.
  if (on) m_solo.Set(false);
}

void StripMix::OnSolo() {
  const bool on = m_solo.Get();
  m_target.setSolo(on);
  if (on) m_mute.Set(0);
}

void StripMix::ClickClipLight() {
  // The meter holds the clip state as well; clearing the light alone would let the next
  // RefreshMeters switch it on again.
  m_meter.ResetClip();
  m_clipLight.Set(0);
}

void StripMix::RefreshMeters() {
  // A peak of -1, for no signal, is handed on like any other, so the meter decides what is shown
  // for it.
  m_meter.Update(m_target.getPeak());
  if (m_levelText.Get() != m_meter.LevelText()) m_levelText.Set(m_meter.LevelText().c_str());
  m_meterBar.Set(m_meter.Bar());
  if (m_clipLight.Get() != m_meter.Clip()) m_clipLight.Set(m_meter.Clip());
}

}  // namespace guiclient
