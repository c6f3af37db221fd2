#pragma once
// How a strip's volume and pan sliders (0..100) become the engine's gain and
// pan and the texts beside the sliders, and back from an engine value to the
// nearest slider position. Window-free: the strips only show these results.
#include <string>

namespace guiclient {

inline constexpr int kVolumeSliderUnity = 63;  // 0 dB
inline constexpr int kPanSliderCentre = 50;

// Slider to level: a cubic curve around slider 63, so the middle of the
// travel is fine-grained and the ends reach about -118.5 dB and +24 dB.
float VolumeSliderToDb(int slider);
// Six dB per doubling, as the mixer has always counted them.
float DbToGain(float db);
// Label text: "-6.55 dB", "+0.00 dB", "+2.33 dB\nboost", "-118. dB".
std::string VolumeText(float db);
// The slider position whose level is nearest to db (or to gain), 0..100.
int VolumeSliderForDb(double db);
int VolumeSliderForGain(double gain);

// Slider to pan -1 (left) .. +1 (right); 49, 50 and 51 are exactly centre.
float PanSliderToPan(int slider);
// "Center", "50% l", "49% r".
std::string PanText(float pan);
// The slider position nearest to pan, 0..100.
int PanSliderForPan(double pan);

}  // namespace guiclient
