#include "guiclient/engineview.h"

#include "engine/intervalclient.h"

namespace guiclient::engineview {

const std::string& Host(const engine::IntervalClient& c) { return c.GetHost(); }
const std::string& User(const engine::IntervalClient& c) { return c.GetUser(); }
const std::string& ErrorText(const engine::IntervalClient& c) { return c.GetErrorText(); }
int ActiveBpm(const engine::IntervalClient& c) {
  int bpm = 0;
  c.GetActiveTempo(&bpm, nullptr);
  return bpm;
}
int ActiveBpi(const engine::IntervalClient& c) {
  int bpi = 0;
  c.GetActiveTempo(nullptr, &bpi);
  return bpi;
}

bool TempoInForce(const engine::IntervalClient& c) {
  // A connect resets the position to -1; the audio thread stores the
  // server's tempo in the same block in which it starts the first interval
  // (position 0), so once the clock runs a position means the server's tempo.
  return c.IsClockRunning() && c.HasIntervalStarted();
}

bool TakeUserListChanged(engine::IntervalClient& c) { return c.TakeUserListChanged(); }

int MaxLocalChannels(const engine::IntervalClient& c) { return c.GetMaxLocalChannels(); }

}  // namespace guiclient::engineview
