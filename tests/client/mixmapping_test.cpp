// The volume and pan sliders' mappings and texts, both ways, and the meters.
#include "client/mixmapping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client/meter.h"

using namespace guiclient;

TEST(VolumeSlider, RowsOfTheSlider) {
  struct Row {
    int slider;
    double db, gain;
    const char* text;
  } rows[] = {
      {0, -118.475, 0.0000011, "-118. dB"},
      {39, -6.550, 0.469, "-6.55 dB"},
      {62, -0.0005, 0.99995, "-0.00 dB"},
      {63, 0, 1, "+0.00 dB"},
      {80, 2.328, 1.309, "+2.33 dB\nboost"},
      {100, 24.000, 16.0, "+24.0 dB\nboost"},
  };
  for (const Row& r : rows) {
    const float db = VolumeSliderToDb(r.slider);
    EXPECT_NEAR(db, r.db, 0.0006) << r.slider;
    EXPECT_NEAR(DbToGain(db), r.gain, r.gain * 0.001 + 5e-8) << r.slider;  // the rows give 2-3 digits
    EXPECT_EQ(VolumeText(db), r.text) << r.slider;
  }
}

TEST(VolumeSlider, BoostLineOnlyAboveAThousandthOfADecibel) {
  EXPECT_EQ(VolumeText(0.0009f), "+0.00 dB");
  EXPECT_EQ(VolumeText(0.0011f), "+0.00 dB\nboost");  // prints as 0.00, yet boosts
  EXPECT_EQ(VolumeText(-12.5f), "-12.5 dB");  // cut to five characters
  EXPECT_EQ(VolumeText(12.5f), "+12.5 dB\nboost");
}

TEST(VolumeSlider, EveryPositionComesBackFromItsLevelAndGain) {
  for (int slider = 0; slider <= 100; ++slider) {
    const float db = VolumeSliderToDb(slider);
    EXPECT_EQ(VolumeSliderForDb(db), slider);
    EXPECT_EQ(VolumeSliderForGain(DbToGain(db)), slider);
  }
  // Beyond the travel, and gains the curve cannot reach.
  EXPECT_EQ(VolumeSliderForDb(200), 100);
  EXPECT_EQ(VolumeSliderForDb(-500), 0);
  EXPECT_EQ(VolumeSliderForGain(0), 0);
  EXPECT_EQ(VolumeSliderForGain(-1), 0);
  EXPECT_EQ(VolumeSliderForGain(NAN), 0);
  EXPECT_EQ(VolumeSliderForGain(1e30), 100);
}

TEST(PanSlider, RowsOfTheSlider) {
  struct Row {
    int slider;
    float pan;
    const char* text;
  } rows[] = {
      {0, -1.0f, "100% l"},
      {25, -0.5f, "50% l"},
      {48, -0.0400000215f, "4% l"},
      {49, 0, "Center"},
      {50, 0, "Center"},
      {51, 0, "Center"},
      {52, 0.0399999768f, "3% r"},   // the single-precision constant shows on the right side
      {75, 0.49999997f, "49% r"},
      {100, 0.99999994f, "99% r"},
  };
  for (const Row& r : rows) {
    const float pan = PanSliderToPan(r.slider);
    EXPECT_EQ(pan, r.pan) << r.slider;
    EXPECT_EQ(PanText(pan), r.text) << r.slider;
  }
  EXPECT_EQ(std::signbit(PanSliderToPan(50)), false) << "centre is exactly +0";
}

TEST(PanSlider, EveryPositionComesBackFromItsPan) {
  for (int slider = 0; slider <= 100; ++slider) {
    const int back = PanSliderForPan(PanSliderToPan(slider));
    EXPECT_EQ(back, slider == 49 || slider == 51 ? 50 : slider) << slider;
  }
  EXPECT_EQ(PanSliderForPan(-3), 0);
  EXPECT_EQ(PanSliderForPan(3), 100);
}

TEST(PeakMeter, LevelIsTheMeanOfTheLastTwoPeaks) {
  // Each step: the peak given and what the meter shows after it.
  struct Step {
    double peak;
    const char* text;
    int bar;
    int clip;
  } steps[] = {
      {0.0, "-120.00 dB", 0, 0},   // two zero peaks (the first previous one is 0)
      {0.0, "-120.00 dB", 0, 0},
      {1.0, "-6.00 dB", 46, 101},  // mean 0.5: floor((1 - 6/80) * 100) = 92, halved with 0
      {1.0, "+0.00 dB", 73, 101},  // (100 + 46) / 2
      {0.5, "-2.49 dB", 84, 101},  // mean 0.75; stays lit until clicked
      {-1, "-2.49 dB", 0, 101},    // no signal: bar empty, text kept
      {0.999, "-2.50 dB", 48, 101},  // the mean with 0.5: no signal left the last peak alone
  };
  PeakMeter meter;
  EXPECT_EQ(meter.LevelText(), "");
  for (const Step& s : steps) {
    meter.Update(s.peak);
    EXPECT_EQ(meter.LevelText(), s.text) << s.peak;
    EXPECT_EQ(meter.Bar(), s.bar) << s.peak;
    EXPECT_EQ(meter.Clip(), s.clip) << s.peak;
  }
  meter.ResetClip();
  meter.Update(0.999);
  EXPECT_EQ(meter.Clip(), 0) << "just below full scale does not clip";
}

TEST(PeakMeter, ClipsAtFullScaleAndASilentSignalIsTheFloor) {
  struct Case {
    double peak;
    int clip;
  } cases[] = {{0.9999999, 0}, {1.0, 101}, {4.0, 101}};
  for (const Case& c : cases) {
    PeakMeter meter;
    meter.Update(c.peak);
    EXPECT_EQ(meter.Clip(), c.clip) << c.peak;
  }
  PeakMeter meter;
  meter.Update(1e-12);  // far below the floor
  EXPECT_EQ(meter.LevelText(), "-120.00 dB");
  meter.Update(NAN);  // treated as no signal, and forgotten
  meter.Update(1.0);
  meter.Update(1.0);
  EXPECT_EQ(meter.LevelText(), "+0.00 dB");
}

TEST(IntervalBar, PercentOfTheInterval) {
  struct Case {
    int status, position, length, current, shown;
  } cases[] = {
      {0, 0, 1000, 40, 0},   {0, 999, 1000, 0, 99}, {0, 500, 1000, 0, 50},
      {1, 500, 1000, 70, 0},  // not connected
      {0, 5, 0, 70, 70},     {0, 5, -1, 33, 33},    // no length yet: unchanged
      {0, 2000000000, 2100000000, 0, 95},         // no overflow in the product
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntervalBarPercent(c.status, c.position, c.length, c.current), c.shown) << c.position << "/" << c.length;
}

TEST(ElapsedText, MinutesAreNotLimited) {
  EXPECT_EQ(ElapsedText(0), "0:00.000 ");
  EXPECT_EQ(ElapsedText(61001), "1:01.001 ");
  EXPECT_EQ(ElapsedText(3600000 + 59999), "60:59.999 ");
  EXPECT_EQ(ElapsedText(4294967295u), "71582:47.295 ");
}
