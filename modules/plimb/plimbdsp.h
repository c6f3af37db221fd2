#pragma once
// What plimb does to a channel's samples, in this order: an input gain, a
// second-order high-pass filter and a feedback delay mixed into the dry
// signal. Plain C++ without locks or windows; the instance around it decides
// who may call what when.
#include <vector>

namespace plimb {

struct Params {
  double gainDb = 0.0;      // kGainMinDb .. kGainMaxDb
  double highpassHz = 0.0;  // 0: off, else kHighpassMinHz .. kHighpassMaxHz
  double delayMs = 0.0;     // 0: off, else up to kDelayMaxMs
  double feedback = 0.35;   // 0 .. kFeedbackMax of the echo fed back
  double mix = 0.5;         // 0 .. 1 of the echo added to the dry signal
};

constexpr double kGainMinDb = -60.0, kGainMaxDb = 24.0;
constexpr double kHighpassMinHz = 10.0, kHighpassMaxHz = 2000.0;
constexpr double kDelayMaxMs = 2000.0;
constexpr double kFeedbackMax = 0.95;

// Params with every value brought into its range (a high-pass or delay below
// its least value is off).
Params Clamped(const Params& p);

class Chain {
 public:
  // The delay line for `rate`, made outside any lock; hand it to SetFormat.
  static std::vector<float> MakeDelayLine(int rate);
  // Takes the line, forgets the filter and echo state, and recomputes the
  // coefficients for the rate. Allocates nothing.
  void SetFormat(int rate, std::vector<float>& delayLine);
  // New settings, kept for the next block; allocates nothing.
  void SetParams(const Params& p);
  const Params& GetParams() const { return m_params; }
  int Rate() const { return m_rate; }
  // In place; allocates nothing.
  void Process(float* samples, int frames);

 private:
  void Recompute();

  Params m_params;
  int m_rate = 44100;
  double m_gain = 1.0;
  bool m_highpass = false;
  double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
  double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
  std::vector<float> m_line;
  int m_write = 0;
  int m_delay = 0;  // in frames; 0 is off
};

}  // namespace plimb
