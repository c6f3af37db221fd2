/*
 * Turns the engine's connection state into the one line of text a client shows. StatusLineText
 * chooses by the engine's status and, for a lost connection, asks LostConnectionReason, which
 * reads the status of the network connection instead. ServerTempoInForce is a separate question
 * for a caller that is about to show the tempo. Nothing is kept between calls, so each answer
 * describes the engine at that moment.
 */
#include "client/statustext.h"

#include <cstdio>

#include "engine/intervalclient.h"
#include "net/netconnection.h"

namespace guiclient {

std::string StatusLineText(const engine::IntervalClient& client) {
  const int status = client.GetStatus();
  char text[1024];
  if (status == engine::IntervalClient::kStatusConnected) {
    int bpm = 0, bpi = 0;
    client.GetActiveTempo(&bpm, &bpi);
    // A long host or user name cuts the line off at 1023 characters instead of overrunning the
    // buffer. The tempo is padded to three places, so 90 shows as " 90".
    std::snprintf(text, sizeof text, "Connected to %s (%s) %3.0f BPM, %d BPI", client.GetHost().c_str(),
                  client.GetUser().c_str(), static_cast<double>(bpm), bpi);
    return text;
  }
  // The engine's own error text comes before the fixed sentences below, so those, including the
  // reason for a lost connection, appear only while that text is empty.
  if (!client.GetErrorText().empty()) return "Status: " + client.GetErrorText();
  switch (status) {
    case engine::IntervalClient::kStatusNotConnected:
      return "Not connected.";
    case engine::IntervalClient::kStatusCannotConnect:
      return "Error: Can't connect to server.";
    case engine::IntervalClient::kStatusAuthRefused:
      return "Error: Can't connect to server: Invalid authorization.";
    case engine::IntervalClient::kStatusDisconnected: {
      const std::string why = LostConnectionReason(client);
      return why.empty() ? "Disconnected." : "Disconnected: " + why;
    }
    default:
      return "";
  }
}

bool ServerTempoInForce(const engine::IntervalClient& client) {
  // The audio thread applies a pending tempo under the tempo lock, which
  // IsTempoChangePending takes, so once none is pending the active values
  // read after it are the applied ones.
  return client.IsClockRunning() && !client.IsTempoChangePending();
}

std::string LostConnectionReason(const engine::IntervalClient& client) {
  const net::NetConnection* net = client.GetNet();
  if (!net) return "";
  switch (net->GetStatus()) {
    case net::NetConnection::kEnded:
      return "the server closed the connection";
    case net::NetConnection::kBadFrame:
      return "the server sent a malformed message";
    case net::NetConnection::kQueueOverflow:
      return "too much waiting to be sent";
    case net::NetConnection::kTimedOut:
      // The receive time-out is three keepalive intervals.
      return "no answer from the server for " + std::to_string(3 * net->GetKeepaliveInterval()) + " s";
    default:
      return "";
  }
}

}  // namespace guiclient
