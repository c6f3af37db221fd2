#pragma once
// Remote strips are keyed by the user's name made safe for a setting's key.
// A name the sanitising changes would never match its own strip by plain
// comparison, so the look-up sanitises every name the engine holds before
// comparing: such users keep working strips.
#include <string>

namespace engine {
class IntervalClient;
}

namespace guiclient {

// Every byte that is not an ASCII letter, digit, white space, '@', '-', '_'
// or '.' becomes '_'.
std::string RemoteUserKey(const char* name);

// The engine's index of the first user whose key is key, or -1 when none
// (the user has gone). Indexes shift as users leave: look up on every use.
int FindRemoteUserByKey(const engine::IntervalClient& client, const std::string& key);

}  // namespace guiclient
