#pragma once
// The status line both clients show. Window-free.
#include <string>

namespace engine {
class IntervalClient;
}

namespace guiclient {

// The line for the engine's status as it stands; a lost session says why,
// as far as the connection knows ("Disconnected: no answer from the server
// for 9 s").
std::string StatusLineText(const engine::IntervalClient& client);

// Whether the tempo in force is the server's: until the audio thread applies
// the server's first tempo at a boundary the clock runs on the engine's own
// defaults, which a status line would show as the server's.
bool ServerTempoInForce(const engine::IntervalClient& client);

// Why a connection that was up ended, as the framing layer saw it; "" when
// it does not say (or there is no connection).
std::string LostConnectionReason(const engine::IntervalClient& client);

}  // namespace guiclient
