#pragma once
// A protocol peer for tests, on a real loopback socket and the real framing
// layer: connect, log in, send messages, wait for the ones that come back.
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "net/messages.h"
#include "net/netconnection.h"
#include "net/passworddigest.h"
#include "net/tcpconnection.h"
#include "platform/clock.h"

namespace testsupport {

class ScriptedClient {
 public:
  ScriptedClient() = default;
  ~ScriptedClient() {
    for (net::NetMessage* m : m_inbox) m->Release();
    delete m_net;
  }
  ScriptedClient(const ScriptedClient&) = delete;
  ScriptedClient& operator=(const ScriptedClient&) = delete;

  bool Connect(uint16_t port, const char* host = "127.0.0.1") {
    auto* tcp = new net::TcpConnection(net::TcpConnection::kOwnResolver, 65536, 65536);
    m_tcp = tcp;
    tcp->Open(host, port);
    m_net = new net::NetConnection(tcp);
    m_net->SetKeepaliveInterval(1000);  // tests send their own traffic
    for (int i = 0; i < 5000; ++i) {
      tcp->Run();
      if (tcp->GetState() == net::TcpConnection::kConnected) return true;
      if (tcp->GetState() < net::TcpConnection::kResolving) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    return false;
  }

  // Takes a non-blocking socket already connected to the server (one bound
  // to a chosen source address, say).
  bool Adopt(int connectedSocket) {
    auto* tcp = new net::TcpConnection(net::TcpConnection::kNoResolver, 65536, 65536);
    m_tcp = tcp;
    tcp->Adopt(connectedSocket);
    m_net = new net::NetConnection(tcp);
    m_net->SetKeepaliveInterval(1000);
    return tcp->GetState() == net::TcpConnection::kConnected;
  }

  struct Reply {
    bool got = false;
    int result = 0;
    std::string text;
    int limit = 32;
    uint32_t capabilities = 0;
    std::string license;
  };

  // Answers the challenge as a client would; caps bit 0 accepts a license.
  Reply Login(const std::string& user, const std::string& password, uint32_t caps = 0,
              uint32_t version = net::kProtocolVersion) {
    Reply reply;
    net::MessageRef challenge = WaitFor(net::kServerAuthChallenge);
    if (!challenge) return reply;
    net::ServerAuthChallenge ch;
    if (ch.Parse(challenge.get()) != 0) return reply;
    reply.capabilities = ch.capabilities;
    if (ch.licenseText) reply.license = ch.licenseText;
    unsigned char digest[20];
    net::PasswordDigest(user.c_str(), password.c_str(), ch.challenge, digest);
    Send(net::ClientAuthUser::Build(digest, user.c_str(), caps, version));
    net::MessageRef r = WaitFor(net::kServerAuthReply);
    if (!r) return reply;
    net::ServerAuthReply parsed;
    parsed.maxLocalChannels = 32;
    if (parsed.Parse(r.get()) != 0) return reply;
    reply.got = true;
    reply.result = parsed.result;
    reply.text = parsed.text ? parsed.text : "";
    reply.limit = parsed.maxLocalChannels;
    return reply;
  }

  void Send(net::NetMessage* msg) {
    m_net->Send(msg);
    Pump(1);
  }
  // Raw bytes straight into the socket's send ring, frames or garbage.
  void SendRaw(const void* bytes, int n) {
    m_tcp->Write(bytes, n);
    Pump(1);
  }

  // The next message of this type (others are kept in order for Next), or
  // an empty reference after timeoutMs.
  net::MessageRef WaitFor(int type, int timeoutMs = 3000) {
    const int64_t end = platform::MonotonicMicros() + timeoutMs * 1000LL;
    for (;;) {
      for (auto it = m_inbox.begin(); it != m_inbox.end(); ++it) {
        if ((*it)->GetType() == type) return Take(it);
      }
      if (platform::MonotonicMicros() > end || !Pump(10)) return net::MessageRef();
    }
  }
  // The next message of any type, in arrival order, or an empty reference
  // after timeoutMs.
  net::MessageRef Next(int timeoutMs = 3000) {
    const int64_t end = platform::MonotonicMicros() + timeoutMs * 1000LL;
    while (m_inbox.empty()) {
      if (platform::MonotonicMicros() > end || !Pump(10)) return net::MessageRef();
    }
    return Take(m_inbox.begin());
  }
  // The next chat message whose command is `command`, as its fields.
  bool WaitForChat(const std::string& command, std::string fields[5], int timeoutMs = 3000) {
    const int64_t end = platform::MonotonicMicros() + timeoutMs * 1000LL;
    while (platform::MonotonicMicros() < end) {
      net::MessageRef m = WaitFor(net::kChatMessage, 100);
      if (!m) continue;
      net::ChatMessage chat;
      if (chat.Parse(m.get()) != 0 || command != chat.fields[0]) continue;
      for (int i = 0; i < 5; ++i) fields[i] = chat.fields[i] ? chat.fields[i] : "";
      return true;
    }
    return false;
  }
  // Collects everything that arrives within ms.
  void Drain(int ms) {
    const int64_t end = platform::MonotonicMicros() + ms * 1000LL;
    while (platform::MonotonicMicros() < end && Pump(5)) {
    }
  }
  int CountInbox(int type) const {
    int n = 0;
    for (net::NetMessage* m : m_inbox) n += m->GetType() == type;
    return n;
  }
  void ClearInbox() {
    for (net::NetMessage* m : m_inbox) m->Release();
    m_inbox.clear();
  }
  // True once the server closed the connection (waits up to timeoutMs).
  bool WaitClosed(int timeoutMs = 5000) {
    const int64_t end = platform::MonotonicMicros() + timeoutMs * 1000LL;
    while (platform::MonotonicMicros() < end)
      if (!Pump(10)) return true;
    return false;
  }
  net::NetConnection* Net() { return m_net; }

 private:
  // The inbox holds one reference of its own, handed over to the caller.
  net::MessageRef Take(std::deque<net::NetMessage*>::iterator it) {
    net::NetMessage* m = *it;
    m_inbox.erase(it);
    net::MessageRef ref(m);
    m->Release();
    return ref;
  }
  // Moves bytes for about ms; false once the connection has ended.
  bool Pump(int ms) {
    const int64_t end = platform::MonotonicMicros() + ms * 1000LL;
    // A peer may send its last message and close at once; what came before
    // the close is still handed over before the close is reported.
    bool took = false;
    do {
      net::NetMessage* m = m_net->Run();
      if (m) {
        took = true;
        m->AddRef();
        if (m->GetType() == net::kKeepalive) {
          m->Release();
        } else {
          m_inbox.push_back(m);
        }
        continue;
      }
      if (m_net->GetStatus() != 0 && m_tcp->Available() == 0) return took;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    } while (platform::MonotonicMicros() < end);
    return true;
  }

  net::TcpConnection* m_tcp = nullptr;
  net::NetConnection* m_net = nullptr;
  std::deque<net::NetMessage*> m_inbox;
};

}  // namespace testsupport
