/*
 * Guards the chain with m_lock and keeps the peaks and the settings counter as atomics outside it.
 * The setters wait for the lock, while Process only tries it.
 */
#include "modules/plimb/plimbinstance.h"

#include <cmath>

namespace plimb {

void Instance::SetFormat(int rate) {
  std::vector<float> line = Chain::MakeDelayLine(rate);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_chain.SetFormat(rate, line);
  }
  // The old line is freed here, outside the lock.
}

void Instance::SetParams(const Params& p) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_chain.SetParams(p);
  }
  // Counted after the chain has the settings, so whoever sees the new number reads the new values.
  m_paramsVersion.fetch_add(1);
}

Params Instance::GetParams() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_chain.GetParams();
}

void Instance::Measure(const float* samples, int frames, std::atomic<float>& peak) {
  float high = peak.load(std::memory_order_relaxed);
  // Starts from the stored peak, so blocks add up until the editor resets it; fmax passes over NaN
  // samples.
  for (int i = 0; i < frames; ++i) high = std::fmax(high, std::fabs(samples[i]));
  peak.store(high, std::memory_order_relaxed);
}

void Instance::Process(float* samples, int frames) {
  std::unique_lock<std::mutex> hold(m_lock, std::try_to_lock);
  // m_active is read only with the lock held.
  if (hold.owns_lock() && m_active) m_chain.Process(samples, frames);
  if (hold.owns_lock()) hold.unlock();
  Measure(samples, frames, m_outputPeak);
}

}  // namespace plimb
