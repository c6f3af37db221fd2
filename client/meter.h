#pragma once
// What a strip's peak meter shows, refreshed every 50 ms from the engine's
// peak: the level text, the bar and the clip light. The level is the mean of
// the last two peaks, and the bar moves half way towards its new value at
// each refresh, so a single loud block neither flickers the text nor slams
// the bar. Window-free.
#include <string>

namespace guiclient {

class PeakMeter {
 public:
  static constexpr int kClipLit = 101;  // fuller than the bar's full range
  static constexpr double kFloorDb = -120;

  // One refresh with the strip's peak (negative: no signal is available,
  // the bar drops to 0 and the level text keeps its last value).
  void Update(double peak);
  // The click on the clip light.
  void ResetClip() { m_clip = 0; }

  int Bar() const { return m_bar; }          // 0..100
  int Clip() const { return m_clip; }        // 0 or kClipLit; stays lit until clicked
  const std::string& LevelText() const { return m_levelText; }  // "-6.02 dB", "+0.00 dB"; empty at first

 private:
  double m_previousPeak = 0;
  int m_bar = 0;
  int m_clip = 0;
  std::string m_levelText;
};

// The interval bar's percentage: 0 while not connected; unchanged (current)
// while the interval length is not known yet.
int IntervalBarPercent(int status, int position, int length, int current);

// The master strip's clock: minutes (unbounded), seconds, milliseconds and a
// trailing blank, "12:03.450 ".
std::string ElapsedText(unsigned ms);

}  // namespace guiclient
