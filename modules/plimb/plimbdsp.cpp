#include "modules/plimb/plimbdsp.h"

#include <algorithm>
#include <cmath>

namespace plimb {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinRate = 1000, kMaxRate = 384000;

int SaneRate(int rate) { return std::clamp(rate, kMinRate, kMaxRate); }

double Within(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

}  // namespace

Params Clamped(const Params& p) {
  Params c;
  c.gainDb = std::isfinite(p.gainDb) ? std::clamp(p.gainDb, kGainMinDb, kGainMaxDb) : 0.0;
  c.highpassHz = p.highpassHz >= kHighpassMinHz ? Within(p.highpassHz, kHighpassMinHz, kHighpassMaxHz) : 0.0;
  c.delayMs = p.delayMs > 0 ? Within(p.delayMs, 0.0, kDelayMaxMs) : 0.0;
  c.feedback = Within(p.feedback, 0.0, kFeedbackMax);
  c.mix = Within(p.mix, 0.0, 1.0);
  return c;
}

std::vector<float> Chain::MakeDelayLine(int rate) {
  // One frame more than the longest delay, so that the longest echo still
  // reads a frame written before.
  return std::vector<float>(static_cast<size_t>(std::ceil(kDelayMaxMs * SaneRate(rate) / 1000.0)) + 1, 0.0f);
}

void Chain::SetFormat(int rate, std::vector<float>& delayLine) {
  m_rate = SaneRate(rate);
  m_line.swap(delayLine);
  std::fill(m_line.begin(), m_line.end(), 0.0f);
  m_write = 0;
  m_x1 = m_x2 = m_y1 = m_y2 = 0;
  Recompute();
}

void Chain::SetParams(const Params& p) {
  m_params = Clamped(p);
  Recompute();
}

void Chain::Recompute() {
  m_gain = std::pow(10.0, m_params.gainDb / 20.0);
  // The cut-off stays below the Nyquist frequency of low rates.
  const double cutoff = std::min(m_params.highpassHz, 0.45 * m_rate);
  m_highpass = cutoff > 0;
  if (m_highpass) {
    // Second-order Butterworth high-pass by the bilinear transform.
    const double w0 = 2 * kPi * cutoff / m_rate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2 * std::sqrt(0.5));
    const double a0 = 1 + alpha;
    m_b0 = (1 + cosw) / 2 / a0;
    m_b1 = -(1 + cosw) / a0;
    m_b2 = m_b0;
    m_a1 = -2 * cosw / a0;
    m_a2 = (1 - alpha) / a0;
  }
  const int frames = static_cast<int>(std::lround(m_params.delayMs * m_rate / 1000.0));
  m_delay = m_line.empty() ? 0 : std::clamp(frames, 0, static_cast<int>(m_line.size()) - 1);
}

void Chain::Process(float* samples, int frames) {
  const int size = static_cast<int>(m_line.size());
  for (int i = 0; i < frames; ++i) {
    double x = samples[i] * m_gain;
    if (m_highpass) {
      const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
      m_x2 = m_x1;
      m_x1 = x;
      m_y2 = m_y1;
      m_y1 = y;
      x = y;
    }
    // The line keeps running while the delay is off, so that switching it
    // on echoes what was just played rather than a stale old passage.
    if (size > 0) {
      double echo = 0;
      if (m_delay > 0) {
        int read = m_write - m_delay;
        if (read < 0) read += size;
        echo = m_line[read];
      }
      m_line[m_write] = static_cast<float>(x + m_params.feedback * echo);
      if (++m_write == size) m_write = 0;
      x += m_params.mix * echo;
    }
    samples[i] = static_cast<float>(x);
  }
}

}  // namespace plimb
