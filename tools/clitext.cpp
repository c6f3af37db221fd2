#include "tools/clitext.h"

#include "engine/intervalclient.h"
#include "client/statustext.h"
#include "net/netconnection.h"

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

std::string TerminalSafe(const std::string& text, bool keepNewlines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (keepNewlines && (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
      if (c == '\n') out += '\n';
      continue;
    }
    out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  return out;
}

std::string CliStatusLine(engine::IntervalClient& client) {
  const int status = client.GetStatus();
  if (status == engine::IntervalClient::kStatusConnected && !ServerTempoInForce(client)) return "";
  if (status == engine::IntervalClient::kStatusDisconnected) {
    const std::string why = LostBecause(client);
    if (!why.empty()) return "Disconnected: " + why;
  }
  // The user name and an error text come from the server.
  return TerminalSafe(guiclient::StatusLineText(client));
}

}  // namespace cli
