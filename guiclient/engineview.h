#pragma once
// The engine's session and clock read-outs in the terms the desktop client's
// windows use, so that they need not know how the engine counts.
#include <string>

namespace engine {
class IntervalClient;
}  // namespace engine

namespace guiclient::engineview {

const std::string& Host(const engine::IntervalClient& client);
const std::string& User(const engine::IntervalClient& client);  // the name the server confirmed
const std::string& ErrorText(const engine::IntervalClient& client);
int ActiveBpm(const engine::IntervalClient& client);
int ActiveBpi(const engine::IntervalClient& client);
// Whether the tempo the status line shows is the server's: the clock runs on
// the server's configuration and the audio thread has begun an interval with it.
bool TempoInForce(const engine::IntervalClient& client);
// Reads and clears the flag that the remote users changed.
bool TakeUserListChanged(engine::IntervalClient& client);
int MaxLocalChannels(const engine::IntervalClient& client);

}  // namespace guiclient::engineview
