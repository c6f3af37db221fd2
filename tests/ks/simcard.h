#pragma once
// Simulated cards for the kernel-streaming tests, and a wait that gives up
// (a hang guard, not a timing claim).
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/kssim.h"

namespace kstest {

using namespace platform;

// A card with one capture and one render pin taking 16 to 32 bits.
inline KsFilterDescription Card(const std::string& path) {
  KsFilterDescription f;
  f.path = path;
  f.renderAlias = SPINT_ACTIVE;
  f.captureAlias = SPINT_ACTIVE;
  f.pins = {SimSinkPin(true, {SimPcmRange(16, 32)}), SimSinkPin(false, {SimPcmRange(16, 32)})};
  return f;
}

inline bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace kstest
