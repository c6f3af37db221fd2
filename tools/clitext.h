#pragma once
// What zarvel-cli prints of the session: its status line, made safe for a
// terminal (net/terminaltext.h) like every text from the network it shows.
#include <string>

namespace engine {
class IntervalClient;
}

namespace cli {

// The status line, terminal-safe; "" while connected but the server's tempo
// has not come into force yet (until then the engine's clock holds its own
// defaults, which would read as the server's). A lost session says why.
std::string CliStatusLine(engine::IntervalClient& client);

}  // namespace cli
