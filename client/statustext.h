#pragma once
// The status line and the title the main window shows. Window-free.
#include <string>

namespace engine {
class IntervalClient;
}

namespace guiclient {

std::string StatusLineText(const engine::IntervalClient& client);

// The main window's title; with a session directory open (a non-empty
// name) the name follows after " - ". Rebuilt whenever a session opens or ends.
std::string MainWindowTitle(const std::string& sessionName);

}  // namespace guiclient
