#pragma once
// A token bucket: a sustained number of units a second, with at most a burst
// of them saved up. A charge may run it into debt; the answer is how long the
// debt takes to be paid back, which is how long the charged peer must wait.
#include <cstdint>

namespace server {

class Budget {
 public:
  Budget(int64_t perSecond, int64_t burst) : m_perSecond(perSecond), m_burst(burst * kMicros), m_level(m_burst) {}

  // Takes `units` at nowUs (monotonic microseconds); 0 while the budget holds,
  // else the microseconds until it is out of debt.
  int64_t Charge(int64_t units, int64_t nowUs) {
    Refill(nowUs);
    m_level -= units * kMicros;
    return m_level >= 0 ? 0 : (-m_level + m_perSecond - 1) / m_perSecond;
  }

 private:
  static constexpr int64_t kMicros = 1000000;
  void Refill(int64_t nowUs) {
    if (m_lastUs != 0 && nowUs > m_lastUs) {
      // A long quiet refills it whole; bounded so that the product cannot overflow.
      const int64_t elapsed = nowUs - m_lastUs < 100 * kMicros ? nowUs - m_lastUs : 100 * kMicros;
      m_level += elapsed * m_perSecond;
      if (m_level > m_burst) m_level = m_burst;
    }
    if (nowUs > m_lastUs) m_lastUs = nowUs;
  }
  int64_t m_perSecond;
  int64_t m_burst;  // in millionths of a unit, as the level
  int64_t m_level;
  int64_t m_lastUs = 0;
};

}  // namespace server
