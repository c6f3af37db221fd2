#include "tools/clitext.h"

#include "engine/intervalclient.h"
#include "guiclient/statustext.h"
#include "net/netconnection.h"
#include "net/terminaltext.h"

namespace cli {

namespace {

// The tempo in force is the server's once its change was applied: the audio
// thread does that under the tempo lock, which IsTempoChangePending takes, so
// the active values are current here.
bool ServerTempoInForce(engine::IntervalClient& client) {
  return client.IsClockRunning() && !client.IsTempoChangePending();
}

// The framing layer's verdict on a connection that was up: "" when it does
// not say.
std::string LostBecause(const engine::IntervalClient& client) {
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

}  // namespace

std::string CliStatusLine(engine::IntervalClient& client) {
  const int status = client.GetStatus();
  if (status == engine::IntervalClient::kStatusConnected && !ServerTempoInForce(client)) return "";
  if (status == engine::IntervalClient::kStatusDisconnected) {
    const std::string why = LostBecause(client);
    if (!why.empty()) return "Disconnected: " + why;
  }
  // The user name and an error text come from the server.
  return net::TerminalSafe(guiclient::StatusLineText(client));
}

}  // namespace cli
