#pragma once
// The one place the desktop client reads engine state that has no read-out
// of its own yet. Everything else goes through the engine's operations; when
// the engine grows read-outs for these, only this file changes.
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
