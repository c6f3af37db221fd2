/*
 * Converts the engine's numbers into what the meters, the interval bar and the clock show.
 * PeakMeter carries the last peak and the bar position from one refresh to the next, so extra
 * calls of Update would change the smoothing.
 */
#include "client/meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/intervalclient.h"

namespace guiclient {

void PeakMeter::Update(double peak) {
  if (!(peak >= 0)) {  // NaN would stick in the mean for good
    m_bar = 0;
    return;
  }
  if (peak >= 1.0) m_clip = kClipLit;
  // 6 dB per doubling, like the volume sliders.
  double level = 6 / std::log10(2.0) * std::log10((m_previousPeak + peak) * 0.5);
  if (!(level >= kFloorDb)) level = kFloorDb;  // log of 0 (and NaN) too
  m_previousPeak = peak;

  char text[64];
  std::snprintf(text, sizeof text, "%s%3.2f dB", level >= 0 ? "+" : "", level);
  m_levelText = text;

  // Maps -80..0 dB to 0..100: a steady peak of 0.5 is -6 dB, which makes bar 92.
  const double shown = std::clamp(level, -80.0, 0.0);
  const int bar = static_cast<int>(std::floor((1 + shown / 80) * 100));
  // From 0, a target of 92 gives 46, then 69. The division rounds down, so a rising bar settles
  // one below its target.
  m_bar = (bar + m_bar) / 2;
}

int IntervalBarPercent(int status, int position, int length, int current) {
  if (status != engine::IntervalClient::kStatusConnected) return 0;
  if (length <= 0) return current;
  return static_cast<int>(std::floor(static_cast<double>(position) / length * 100));
}

std::string ElapsedText(unsigned ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%01u:%02u.%03u ", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}

}  // namespace guiclient
