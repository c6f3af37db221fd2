#pragma once
// The status line the main window shows for the engine's state. Window-free.
#include <string>

namespace engine {
class IntervalClient;
}

namespace guiclient {

std::string StatusLineText(const engine::IntervalClient& client);

}  // namespace guiclient
