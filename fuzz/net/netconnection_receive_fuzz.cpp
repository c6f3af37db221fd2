// The receive path of the framing layer: arbitrary bytes arrive in the TCP
// receive ring in pieces of varying size (so headers and payloads split at
// every kind of place), and every message that comes out is parsed by the
// parser of its type.
#include <cstring>

#include "net/messages.h"
#include "net/netconnection.h"
#include "net/tcpconnection.h"

using namespace net;

namespace {
volatile size_t g_sink;
void Touch(const char* text) {
  if (text) g_sink = g_sink + std::strlen(text);
}

void Handle(NetMessage* raw) {
  MessageRef msg(raw);
  switch (msg->GetType()) {
    case kServerAuthChallenge: {
      ServerAuthChallenge m;
      if (m.Parse(msg.get()) == net::kParseOk) Touch(m.licenseText);
      break;
    }
    case kServerAuthReply: {
      ServerAuthReply m;
      if (m.Parse(msg.get()) == net::kParseOk) Touch(m.text);
      break;
    }
    case kServerUserInfoChange: {
      ServerUserInfoChange m;
      UserInfoItem item;
      if (m.Parse(msg.get()) == net::kParseOk)
        for (int at = 0; (at = m.ReadItem(at, &item)) != 0;) Touch(item.channelName);
      break;
    }
    case kServerIntervalBegin: {
      ServerIntervalBegin m;
      if (m.Parse(msg.get()) == net::kParseOk) Touch(m.userName);
      break;
    }
    case kServerIntervalWrite: {
      ServerIntervalWrite m;
      if (m.Parse(msg.get()) == net::kParseOk && m.dataLength) g_sink = g_sink + m.data[m.dataLength - 1];
      break;
    }
    case kChatMessage: {
      ChatMessage m;
      if (m.Parse(msg.get()) == net::kParseOk)
        for (const char* f : m.fields) Touch(f);
      break;
    }
    default:
      if (msg->GetSize()) g_sink = g_sink + msg->GetData()[msg->GetSize() - 1];
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never opened: its own Run moves nothing, so only the injected bytes arrive.
  auto* tcp = new TcpConnection(TcpConnection::kNoResolver, 65536, 65536);
  NetConnection net(tcp);
  static const size_t kPieces[] = {3, 2, 1, 700, 5, 9000, 64, 1, 20000};
  size_t at = 0;
  size_t round = 0;
  int idle = 0;
  while (net.GetStatus() >= net::NetConnection::kAlive && idle < 4) {
    if (at < size) {
      size_t piece = kPieces[round++ % (sizeof kPieces / sizeof kPieces[0])];
      if (piece > size - at) piece = size - at;
      tcp->InjectReceived(data + at, static_cast<int>(piece));
      at += piece;
    }
    NetMessage* msg = net.Run();
    if (msg) {
      Handle(msg);
      idle = 0;
    } else if (at >= size) {
      ++idle;
    }
    if (net.GetStatus() < net::NetConnection::kAlive) break;
  }
  return 0;
}
