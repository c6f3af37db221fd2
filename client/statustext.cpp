#include "client/statustext.h"

#include <cstdio>

#include "engine/intervalclient.h"

namespace guiclient {

std::string StatusLineText(const engine::IntervalClient& client) {
  const int status = client.GetStatus();
  char text[1024];
  if (status == engine::IntervalClient::kStatusConnected) {
    int bpm = 0, bpi = 0;
    client.GetActiveTempo(&bpm, &bpi);
    std::snprintf(text, sizeof text, "Connected to %s (%s) %3.0f BPM, %d BPI", client.GetHost().c_str(),
                  client.GetUser().c_str(), static_cast<double>(bpm), bpi);
    return text;
  }
  if (!client.GetErrorText().empty()) return "Status: " + client.GetErrorText();
  switch (status) {
    case engine::IntervalClient::kStatusNotConnected:
      return "Not connected.";
    case engine::IntervalClient::kStatusCannotConnect:
      return "Error: Can't connect to server.";
    case engine::IntervalClient::kStatusAuthRefused:
      return "Error: Can't connect to server: Invalid authorization.";
    case engine::IntervalClient::kStatusDisconnected:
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
