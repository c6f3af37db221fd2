// Connections and the poll loop.
#include "server/jamserver.h"


#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/messages.h"
#include "net/netconnection.h"
#include "net/tcpconnection.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/socket.h"
#include "platform/systemrandom.h"

namespace server {

namespace {
ChallengeSource g_challengeSource = nullptr;
}  // namespace

void SetChallengeSourceForTest(ChallengeSource source) { g_challengeSource = source; }

namespace {
// A login has this long from the accept, keepalives or not: a machine answers
// the challenge at once, a human reading the license needs a couple of minutes.
constexpr int64_t kLoginSeconds = 10;
constexpr int64_t kLicenseLoginSeconds = 135;
// Connections that never log in are cheap to open; so that they cannot use up
// the pending slots, one address gets only a few of them.
constexpr int kMaxPendingLogins = 256;
constexpr int kMaxPendingPerAddress = 4;
constexpr int kMaxMessagesPerSecond = 2000;
constexpr int kMessagesPerService = 64;

// Besides its clients the server holds the standard streams, the listening
// socket, the event loop and whatever it inherited, and it needs one more
// for an accept that turns a connection away.
constexpr long kReservedDescriptors = 16;
constexpr int64_t kAcceptRetryMicros = 1000000;

struct DescriptorBudget {
  int connections;
  int users;
};

DescriptorBudget BudgetFor(long descriptors) {
  const long connections = std::clamp(descriptors - kReservedDescriptors, 1L, static_cast<long>(INT_MAX));
  // A login past the user limit needs a descriptor of its own to hear that
  // the server is full, and so do the logins still in progress.
  const long logins = std::clamp(connections / 8, static_cast<long>(kMaxPendingPerAddress), static_cast<long>(kMaxPendingLogins));
  return {static_cast<int>(connections), static_cast<int>(std::max(1L, connections - logins))};
}

// The client a pending login is made to leave for a newcomer is chosen by
// the network it comes from: one party usually holds a whole /24 (IPv4) or
// /64 (IPv6).
std::string NetworkOf(const std::string& peer) {
  if (peer.find(':') != std::string::npos) {
    size_t at = 0;
    for (int group = 0; group < 4 && at != std::string::npos; ++group) at = peer.find(':', at ? at + 1 : 0);
    return peer.substr(0, at);
  }
  return peer.substr(0, peer.rfind('.'));
}
}  // namespace

JamServer::JamServer(ServerConfig config, UserDb users)
    : m_config(std::move(config)), m_users(std::move(users)), m_maxConnections(INT_MAX),
      m_maxUsers(m_config.maxUsers > 0 ? m_config.maxUsers : kMaxUsersAtMost), m_bpm(m_config.bpm), m_bpi(m_config.bpi),
      m_topic(m_config.topic) {}

JamServer::~JamServer() {
  m_clients.clear();
  if (m_listen >= 0) platform::SocketShutdownClose(m_listen);
}

namespace {
constexpr uint64_t kListenToken = 0;  // client ids start at 1
}  // namespace

int JamServer::Listen(std::string* error) {
  const char* why = "";
  m_listen = platform::SocketListenTcp(m_config.bindAddress.c_str(), static_cast<uint16_t>(m_config.port), 64, &m_port, &why);
  if (m_listen < 0) {
    *error = std::string("cannot listen on ") + (m_config.bindAddress.empty() ? "0.0.0.0" : m_config.bindAddress) + ":" +
             std::to_string(m_config.port) + ": " + why;
    return -1;
  }
  if (!m_loop.Valid() || m_loop.Add(m_listen, kListenToken, false) < 0) {
    *error = "cannot watch the listening socket";
    platform::SocketShutdownClose(m_listen);
    m_listen = -1;
    return -1;
  }
  ServerLog("listening on %s:%u (%d BPM, %d BPI)", m_config.bindAddress.empty() ? "0.0.0.0" : m_config.bindAddress.c_str(),
            m_port, m_bpm, m_bpi);
  const long limit = platform::OpenFileLimit();
  if (limit >= 0) {
    const DescriptorBudget budget = BudgetFor(limit);
    m_maxConnections = budget.connections;
    if (m_maxUsers > budget.users) {
      if (m_config.maxUsers > 0)
        ServerLog("max_users %d is more than a file descriptor limit of %ld carries", m_config.maxUsers, limit);
      m_maxUsers = budget.users;
    }
    ServerLog("at most %d users and %d connections at once (file descriptor limit %ld)", m_maxUsers, m_maxConnections,
              limit);
  }
  return 0;
}

int JamServer::UserCount() const {
  int n = 0;
  for (const auto& c : m_clients)
    if (c->phase == Phase::kJamming && !c->dead) ++n;
  return n;
}

void JamServer::MarkPending(Client& c) {
  if (c.pending || c.dead) return;
  c.pending = true;
  m_pending.push_back(c.id);
}

void JamServer::OnQueued(void* client) {
  Client* c = static_cast<Client*>(client);
  // Logins and closings are answered at once; a client the event loop cannot
  // report on is serviced every round anyway.
  if (c->phase != Phase::kJamming || !c->watched || c->dead) {
    c->owner->MarkPending(*c);
    return;
  }
  if (c->holding) return;
  c->holding = true;
  c->queuedSinceUs = platform::MonotonicMicros();
  c->net->SetSendHeld(true);
  c->owner->m_holding.push_back(c->id);
}

void JamServer::ReleaseHolds(int64_t nowUs) {
  size_t kept = 0;
  for (int id : m_holding) {
    auto it = m_byId.find(id);
    if (it == m_byId.end() || it->second->dead) continue;
    Client& c = *it->second;
    // Well below the queue's bounds: a round takes kMessagesPerService of it.
    const bool due = nowUs - c.queuedSinceUs >= kGatherHoldUs || c.net->QueuedBytes() >= kGatherBytes ||
                     c.net->QueuedCount() >= kMessagesPerService / 2 || c.phase != Phase::kJamming;
    if (!due) {
      m_holding[kept++] = id;
      continue;
    }
    c.holding = false;
    c.net->SetSendHeld(false);
    MarkPending(c);
  }
  m_holding.resize(kept);
}

int64_t JamServer::NextHoldEndUs() const {
  auto it = m_byId.find(m_holding.front());
  return it == m_byId.end() ? 0 : it->second->queuedSinceUs + kGatherHoldUs;
}

void JamServer::ServiceInRound(Client& c) {
  if (c.dead) return;
  Service(c);
  if (c.touchedRound != m_round) {
    c.touchedRound = m_round;
    m_touched.push_back(&c);
  }
}

void JamServer::UpdateInterest(Client& c) {
  if (!c.watched || c.dead) return;
  const net::TcpConnection* tcp = c.net->GetConnection();
  const bool read = !c.net->ReceiveHeld();
  // A limit on messages per service leaves the rest in the ring.
  if (read && tcp->Available() > 0) MarkPending(c);
  const bool want = !c.holding && (c.net->QueuedCount() > 0 || tcp->SendHeld() > 0);
  if (c.net->QueuedCount() > kMessagesPerService) m_catchingUp = true;
  if (want == c.wantWrite && read == c.wantRead) return;
  if (m_loop.SetInterest(tcp->GetSocket(), static_cast<uint64_t>(c.id), read, want) == 0) {
    c.wantWrite = want;
    c.wantRead = read;
  }
}

void JamServer::RunOnce(int timeoutMs) {
  // A client is serviced when its socket is ready, when it has work of its
  // own (MarkPending), or once a second when it has a timed duty; an idle
  // client costs nothing, and no socket is read that has nothing to give.
  if (!m_pending.empty()) timeoutMs = 0;
  if (m_acceptPaused && platform::MonotonicMicros() >= m_acceptRetryUs) ResumeAccepting();
  if (!m_sleepers.empty() || !m_holding.empty()) {
    const int64_t next = std::min(m_sleepers.empty() ? INT64_MAX : NextWakeUs(),
                                  m_holding.empty() ? INT64_MAX : NextHoldEndUs());
    const int64_t wait = next - platform::MonotonicMicros();
    const int64_t waitMs = wait <= 0 ? 0 : (wait + 999) / 1000;
    if (waitMs < timeoutMs) timeoutMs = static_cast<int>(waitMs);
  }
  const int ready = m_loop.Wait(timeoutMs);
  ++m_round;
  m_catchingUp = false;
  m_touched.clear();
  bool accept = false;
  for (int i = 0; i < ready; ++i) {
    const EventLoop::Event& ev = m_loop.At(i);
    if (ev.token == kListenToken) {
      accept = true;
      continue;
    }
    auto it = m_byId.find(static_cast<int>(ev.token));
    if (it == m_byId.end() || it->second->dead) continue;
    Client& c = *it->second;
    if (ev.readable) c.net->GetConnection()->NoteReadable();
    if (ev.writable) c.net->GetConnection()->NoteWritable();
    ServiceInRound(c);
  }
  if (accept) Accept();
  // Keepalives, receive time-outs and login or closing deadlines count in
  // whole seconds.
  const int64_t now = platform::NowSeconds();
  if (!m_sleepers.empty()) WakeSleepers(platform::MonotonicMicros());
  if (now != m_sweptSecond) {
    m_sweptSecond = now;
    FlushServerLog();
    for (size_t i = 0; i < m_clients.size(); ++i) {
      Client& c = *m_clients[i];
      if (c.phase != Phase::kJamming || c.net->NextDueSeconds() <= now) ServiceInRound(c);
    }
  }
  // What the handling above queued for others leaves now, straight from the
  // shared messages, without waiting for another round, once it is worth a
  // send. Work queued while these are serviced waits for the next round,
  // which does not wait.
  if (!m_holding.empty()) ReleaseHolds(platform::MonotonicMicros());
  m_flushing.swap(m_pending);
  for (int id : m_flushing) {
    auto it = m_byId.find(id);
    if (it == m_byId.end()) continue;
    it->second->pending = false;
    ServiceInRound(*it->second);
  }
  m_flushing.clear();
  if (m_unwatched > 0)
    for (size_t i = 0; i < m_clients.size(); ++i)
      if (!m_clients[i]->watched) ServiceInRound(*m_clients[i]);
  for (Client* c : m_touched) UpdateInterest(*c);
  m_touched.clear();
  Reap();
}

void JamServer::Accept() {
  for (;;) {
    char peer[16] = "";
    const int s = platform::SocketAccept(m_listen, peer);
    if (s < 0) {
      const int error = errno;
      // That connection is gone; the next one in the backlog may be fine.
      if (error == ECONNABORTED || error == EPROTO || error == EINTR) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) PauseAccepting(error);
      return;
    }
    if (m_acceptFailureLogged) {
      m_acceptFailureLogged = false;
      ServerLog("accepting connections again (%d open)", ConnectionCount());
    }
    if (ConnectionCount() >= m_maxConnections) {
      ServerLogFrom(peer, "refused connection from %s: as many connections as the file descriptor limit carries", peer);
      platform::SocketShutdownClose(s);
      continue;
    }
    const std::string from = peer;
    const bool full = PendingLogins(&from) >= kMaxPendingPerAddress ||
                      (PendingLogins(nullptr) >= kMaxPendingLogins && !ClosePendingLoginForNewcomer(from));
    if (full) {
      ServerLogFrom(from, "refused connection from %s: too many logins in progress%s", peer,
                    PendingLogins(&from) >= kMaxPendingPerAddress ? " from that address" : "");
      platform::SocketShutdownClose(s);
      continue;
    }
    auto* tcp = new net::TcpConnection(net::TcpConnection::kNoResolver, 65536, 65536);
    tcp->Adopt(s);
    AddConnection(tcp, peer);
  }
}

void JamServer::PauseAccepting(int error) {
  if (!m_acceptPaused && m_loop.SetInterest(m_listen, kListenToken, false, false) == 0) m_acceptPaused = true;
  m_acceptRetryUs = platform::MonotonicMicros() + kAcceptRetryMicros;
  if (m_acceptFailureLogged) return;
  m_acceptFailureLogged = true;
  ServerLog("cannot accept connections: %s (%d open); new ones wait until a client leaves", std::strerror(error),
            ConnectionCount());
}

void JamServer::ResumeAccepting() {
  if (m_acceptPaused && m_loop.SetInterest(m_listen, kListenToken, true, false) == 0) m_acceptPaused = false;
}

void JamServer::AddConnection(net::TcpConnection* tcp, const std::string& peer) {
  auto c = std::make_unique<Client>();
  c->id = m_nextId++;
  c->peer = peer;
  c->net = std::make_unique<net::NetConnection>(tcp);
  const bool license = !m_config.licenseText.empty();
  // A login that waits for a human to read a license may stay quiet as long
  // as the client's stretched keepalive allows.
  c->net->SetKeepaliveInterval(license ? net::NetConnection::kLicenseKeepalive : m_config.keepalive);
  c->loginDeadlineUs = platform::MonotonicMicros() + (license ? kLicenseLoginSeconds : kLoginSeconds) * 1000000;
  if (g_challengeSource) {
    g_challengeSource(c->challenge);
  } else if (!platform::SystemRandomBytes(c->challenge, sizeof c->challenge)) {
    // A guessable challenge would let a recorded answer log in again.
    ServerLogFrom(peer, "refused connection from %s: no random bytes for its challenge", peer.c_str());
    return;  // the connection closes with the NetConnection
  }
  const uint32_t caps = (license ? net::kServerCapLicense : 0u) | (static_cast<uint32_t>(m_config.keepalive & 0xFF) << 8);
  c->net->Send(net::ServerAuthChallenge::Build(c->challenge, caps, net::kProtocolVersion,
                                               license ? m_config.licenseText.c_str() : nullptr));
  ServerLogFrom(peer, "connection %d from %s", c->id, peer.c_str());
  if (tcp->GetSocket() >= 0 && m_loop.Add(tcp->GetSocket(), static_cast<uint64_t>(c->id), true) == 0) {
    c->watched = true;
    c->wantWrite = true;
    // Bytes may already wait on an adopted socket; the loop reports them.
    tcp->SetReadinessGated(true);
    c->net->SetGatherSend(true);
  } else {
    ++m_unwatched;
  }
  c->owner = this;
  c->net->SetQueueWatcher(&JamServer::OnQueued, c.get());
  MarkPending(*c);  // its challenge is queued
  m_byId[c->id] = c.get();
  m_clients.push_back(std::move(c));
}

void JamServer::Service(Client& c) {
  if (c.phase == Phase::kClosing) {
    c.holdUntilUs = 0;
    c.infoChanged = false;
    c.net->Run();
    if (c.net->GetStatus() != net::NetConnection::kAlive || platform::NowSeconds() > c.closeDeadline) {
      c.dead = true;
    }
    return;
  }
  const int64_t nowUs = platform::MonotonicMicros();
  if (c.holdUntilUs && nowUs >= c.holdUntilUs) {
    c.holdUntilUs = 0;
    c.net->SetReceiveHeld(false);
  }
  if (c.infoChanged && nowUs >= c.nextInfoUs) AnnounceChannels(c, nowUs);
  for (int i = 0; i < kMessagesPerService && !c.dead && c.phase != Phase::kClosing; ++i) {
    net::NetMessage* raw = c.net->Run();
    if (!raw) break;
    if (i + 1 == kMessagesPerService) m_catchingUp = true;
    net::MessageRef msg(raw);
    const int64_t now = platform::NowSeconds();
    if (now != c.rateSecond) {
      c.rateSecond = now;
      c.rateCount = 0;
    }
    if (++c.rateCount > kMaxMessagesPerSecond) {
      Drop(c, "flooding");
      return;
    }
    const int type = raw->GetType();
    const int bytes = net::kFrameHeaderSize + raw->GetSize();
    if (!Handle(c, raw)) return;
    Charge(c, type, bytes, nowUs);
  }
  if (c.dead || c.phase == Phase::kClosing) return;
  if (c.phase == Phase::kLogin && platform::MonotonicMicros() > c.loginDeadlineUs) {
    Drop(c, "login timed out");
    return;
  }
  switch (c.net->GetStatus()) {
    case net::NetConnection::kAlive:
      break;
    case net::NetConnection::kBadFrame:
      Drop(c, "invalid frame");
      break;
    case net::NetConnection::kQueueOverflow:
      Drop(c, "not reading (send queue full)");
      break;
    case net::NetConnection::kTimedOut:
      Drop(c, "timed out");
      break;
    default:
      Drop(c, "connection closed");
      break;
  }
}

bool JamServer::Handle(Client& c, net::NetMessage* msg) {
  const int type = msg->GetType();
  if (type == net::kKeepalive) return true;
  if (c.phase == Phase::kLogin) {
    if (type != net::kClientAuthUser) {
      Drop(c, "message before login");
      return false;
    }
    return HandleLogin(c, msg);
  }
  switch (type) {
    case net::kClientSetChannelInfo:
      return HandleChannelInfo(c, msg);
    case net::kClientSetUsermask:
      return HandleUsermask(c, msg);
    case net::kClientIntervalBegin:
      return HandleIntervalBegin(c, msg);
    case net::kClientIntervalWrite:
      return HandleIntervalWrite(c, msg);
    case net::kChatMessage:
      return HandleChat(c, msg);
    default: {
      char why[48];
      std::snprintf(why, sizeof why, "unexpected message type 0x%02x", type);
      Drop(c, why);
      return false;
    }
  }
}

void JamServer::Charge(Client& c, int type, int bytes, int64_t nowUs) {
  if (c.phase == Phase::kClosing) return;  // nothing more is read from it
  const bool chat = type == net::kChatMessage;
  const int64_t wait = chat ? c.chatBudget.Charge(bytes < kMinChatCost ? kMinChatCost : bytes, nowUs)
                            : c.dataBudget.Charge(bytes, nowUs);
  if (wait <= 0 || c.dead) return;
  c.holdUntilUs = nowUs + wait;
  c.net->SetReceiveHeld(true);
  Sleep(c);
}

void JamServer::Sleep(Client& c) {
  if (c.sleeping || c.dead) return;
  c.sleeping = true;
  m_sleepers.push_back(c.id);
}

int64_t JamServer::NextWakeUs() const {
  int64_t next = INT64_MAX;
  for (int id : m_sleepers) {
    auto it = m_byId.find(id);
    if (it == m_byId.end()) return 0;  // gone: the list is tidied at once
    const Client& c = *it->second;
    if (c.holdUntilUs && c.holdUntilUs < next) next = c.holdUntilUs;
    if (c.infoChanged && c.nextInfoUs < next) next = c.nextInfoUs;
  }
  return next;
}

void JamServer::WakeSleepers(int64_t nowUs) {
  size_t kept = 0;
  for (size_t i = 0; i < m_sleepers.size(); ++i) {
    auto it = m_byId.find(m_sleepers[i]);
    if (it == m_byId.end() || it->second->dead) continue;
    Client& c = *it->second;
    if ((c.holdUntilUs && nowUs >= c.holdUntilUs) || (c.infoChanged && nowUs >= c.nextInfoUs)) ServiceInRound(c);
    if (!c.dead && (c.holdUntilUs || c.infoChanged)) {
      m_sleepers[kept++] = c.id;
    } else {
      c.sleeping = false;
    }
  }
  m_sleepers.resize(kept);
}

bool JamServer::ClosePendingLoginForNewcomer(const std::string& from) {
  std::unordered_map<std::string, int> byNetwork;
  for (const auto& c : m_clients)
    if (c->phase == Phase::kLogin && !c->dead) ++byNetwork[NetworkOf(c->peer)];
  const std::string* most = nullptr;
  int mostCount = 0;
  for (const auto& [network, count] : byNetwork)
    if (count > mostCount) {
      most = &network;
      mostCount = count;
    }
  if (!most) return false;
  for (const auto& c : m_clients) {  // oldest first
    if (c->phase != Phase::kLogin || c->dead || NetworkOf(c->peer) != *most) continue;
    const std::string why = "its network holds the most logins in progress, and " + from + " is waiting";
    Drop(*c, why.c_str());
    return true;
  }
  return false;
}

JamServer::Client* JamServer::FindJammer(const std::string& name) {
  for (const auto& c : m_clients)
    if (c->phase == Phase::kJamming && !c->dead && c->name == name) return c.get();
  return nullptr;
}

void JamServer::Drop(Client& c, const char* reason) {
  if (c.dead) return;
  c.dead = true;
  ++m_droppedClients;
  ServerLogFrom(c.peer, "connection %d (%s) from %s dropped: %s", c.id,
                c.name.empty() ? "-" : Printable(c.name).c_str(), c.peer.c_str(), reason);
  if (c.phase != Phase::kJamming) return;
  net::ServerUserInfoChange::Builder gone;
  for (int i = 0; i < net::kMaxUserChannels; ++i)
    if (c.announced[i].present) gone.Add(0, i, 0, 0, 0, c.name.c_str(), "");
  if (gone.Count()) {
    net::MessageRef msg(gone.Take());
    SendToJammers(msg.get(), &c);
  }
  net::MessageRef part(net::ChatMessage::Build("PART", c.name.c_str()));
  SendToJammers(part.get(), &c);
  for (const auto& other : m_clients) other->masks.erase(c.name);
}

int JamServer::PendingLogins(const std::string* peer) const {
  int n = 0;
  for (const auto& c : m_clients)
    if (c->phase == Phase::kLogin && !c->dead && (!peer || c->peer == *peer)) ++n;
  return n;
}

namespace {
void AddIo(const net::TcpConnection& tcp, JamServer::IoCounts* to) {
  to->recvCalls += tcp.RecvCalls();
  to->emptyRecvCalls += tcp.EmptyRecvCalls();
  to->sendCalls += tcp.SendCalls();
}
}  // namespace

JamServer::IoCounts JamServer::GetIoCounts() const {
  IoCounts all = m_closedIo;
  for (const auto& c : m_clients) AddIo(*c->net->GetConnection(), &all);
  return all;
}

void JamServer::Reap() {
  for (size_t i = 0; i < m_clients.size();) {
    if (m_clients[i]->dead) {
      ResumeAccepting();  // its descriptor is free in a moment
      AddIo(*m_clients[i]->net->GetConnection(), &m_closedIo);
      const int socket = m_clients[i]->net->GetConnection()->GetSocket();
      if (m_clients[i]->watched && socket >= 0) m_loop.Remove(socket);
      if (!m_clients[i]->watched) --m_unwatched;
      m_byId.erase(m_clients[i]->id);
      m_clients.erase(m_clients.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void JamServer::SendToJammers(net::NetMessage* msg, const Client* except) {
  if (!msg) return;
  for (const auto& c : m_clients)
    if (c.get() != except && c->phase == Phase::kJamming && !c->dead) c->net->Send(msg);
}

}  // namespace server
