#include "guiclient/engineview.h"

#include "engine/intervalclient.h"

namespace guiclient::engineview {

const std::string& Host(const engine::IntervalClient& c) { return c.m_host; }
const std::string& User(const engine::IntervalClient& c) { return c.m_user; }
const std::string& ErrorText(const engine::IntervalClient& c) { return c.m_errorText; }
int ActiveBpm(const engine::IntervalClient& c) { return c.m_activeBpm.load(std::memory_order_relaxed); }
int ActiveBpi(const engine::IntervalClient& c) { return c.m_activeBpi.load(std::memory_order_relaxed); }

bool TempoInForce(const engine::IntervalClient& c) {
  // A connect resets the position to -1; the audio thread stores the
  // server's tempo in the same block in which it starts the first interval
  // (position 0), so once the clock runs a position means the server's tempo.
  return c.m_clockRunning.load(std::memory_order_relaxed) && c.m_intervalPos.load(std::memory_order_relaxed) >= 0;
}

bool TakeUserListChanged(engine::IntervalClient& c) {
  if (!c.m_userListChanged) return false;
  c.m_userListChanged = 0;
  return true;
}

int MaxLocalChannels(const engine::IntervalClient& c) { return c.m_maxLocalChannels.load(std::memory_order_relaxed); }

}  // namespace guiclient::engineview
