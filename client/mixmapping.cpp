#include "client/mixmapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace guiclient {
namespace {

constexpr double kVolumeCurve = 0.000473812389246354;  // (100 - 63)^3 of it is 24 dB

int ClampSlider(double position) {
  if (!(position > 0)) return 0;  // NaN too
  if (position >= 100) return 100;
  return static_cast<int>(std::lround(position));
}

}  // namespace

float VolumeSliderToDb(int slider) {
  const double d = slider - kVolumeSliderUnity;
  return static_cast<float>(d * d * d * kVolumeCurve);
}

float DbToGain(float db) { return static_cast<float>(std::pow(2.0, db / 6.0)); }

std::string VolumeText(float db) {
  char number[64];
  std::snprintf(number, sizeof number, "%3.2f", db);
  std::string text = number;
  const size_t keep = db < 0 ? 5 : 4;
  if (text.size() > keep) text.resize(keep);
  text += " dB";
  if (!(db < 0)) text = "+" + text;
  if (db > 0.001) text += "\nboost";
  return text;
}

int VolumeSliderForDb(double db) { return ClampSlider(kVolumeSliderUnity + std::cbrt(db / kVolumeCurve)); }

int VolumeSliderForGain(double gain) {
  if (!(gain > 0)) return 0;
  return VolumeSliderForDb(6.0 * std::log2(gain));
}

float PanSliderToPan(int slider) {
  // The constant is single precision on purpose: it is what makes the right
  // side read one percent short (slider 100 is 99% r) and users know it so.
  float pan = static_cast<float>((2 * slider) * static_cast<double>(0.01f) - 1);
  if (std::fabs(pan) <= 0.03f) pan = 0;
  return pan;
}

std::string PanText(float pan) {
  char text[32];
  if (pan < 0) {
    std::snprintf(text, sizeof text, "%d%% l", static_cast<int>(pan * -100.0));
  } else if (pan > 0) {
    std::snprintf(text, sizeof text, "%d%% r", static_cast<int>(pan * 100.0));
  } else {
    return "Center";
  }
  return text;
}

int PanSliderForPan(double pan) { return ClampSlider((pan + 1) * 50); }

}  // namespace guiclient
