/*
 * Words the engine's state for the status line and builds the window title.
 */
#include "guiclient/statustext.h"

#include <cstdio>

#include "engine/intervalclient.h"

namespace guiclient {

std::string StatusLineText(const engine::IntervalClient& client) {
  const int status = client.GetStatus();
  char text[1024];
  if (status == 0) {
    // The tempo is rounded and padded to three places, so 95 shows as " 95"; snprintf cuts an
    // overlong host or user name at the buffer's end.
    std::snprintf(text, sizeof text, "Connected to %s (%s) %3.0f BPM, %d BPI", client.m_host.c_str(), client.m_user.c_str(),
                  static_cast<double>(client.m_activeBpm.load()), client.m_activeBpi.load());
    return text;
  }
  // The engine's own error text wins over the fixed wordings below.
  if (!client.m_errorText.empty()) return "Status: " + client.m_errorText;
  switch (status) {
    case 1:
      return "Not connected.";
    case -1:
      return "Error: Can't connect to server.";
    case -2:
      return "Error: Can't connect to server: Invalid authorization.";
    case -3:
      return "Disconnected.";
    default:
      return "";
  }
}

std::string MainWindowTitle(const std::string& sessionName) {
  std::string title = "Brisol Zarvel Client v0.04a ALPHA";
  if (!sessionName.empty()) title += " - " + sessionName;
  return title;
}

}  // namespace guiclient
