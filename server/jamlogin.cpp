// The login: the challenge answered, the name given, password guessing slowed.
#include <openssl/crypto.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "net/messages.h"
#include "net/netconnection.h"
#include "net/passworddigest.h"
#include "platform/clock.h"
#include "server/jamserver.h"

namespace server {
namespace {

const char kAnonymousPrefix[] = "anonymous:";
// Anonymous names carry this mark, so none can pass for a registered user.
const char kAnonymousMark[] = "@anon";
const char kInvalidName[] = "invalid user name: 1-64 bytes without blanks, control characters or ':'";
const char kTooManyFailures[] = "too many failed logins";
constexpr size_t kFailuresAllowed = 5;
constexpr int64_t kFailureWindowSeconds = 30;
constexpr int64_t kBlockSeconds = 30;
// Guessing that goes on past a block earns one twice as long, up to this.
constexpr int64_t kMaxBlockSeconds = 3600;
// Accounts and addresses share the table; an account's key cannot be an address.
std::string AccountKey(const std::string& name) { return "account " + name; }
// Beyond this many addresses with recent failures, the stale ones are swept.
constexpr size_t kFailureTableSweep = 1024;

}  // namespace

bool JamServer::LoginsBlocked(const std::string& key) {
  auto it = m_failedLogins.find(key);
  return it != m_failedLogins.end() && platform::NowSeconds() < it->second.blockedUntil;
}

void JamServer::NoteFailedLogin(const std::string& key, const std::string& what) {
  const int64_t now = platform::NowSeconds();
  if (m_failedLogins.size() >= kFailureTableSweep) {
    for (auto it = m_failedLogins.begin(); it != m_failedLogins.end();) {
      const LoginFailures& f = it->second;
      const bool stale = now >= f.blockedUntil + f.blockSeconds &&
                         (f.times.empty() || f.times.back() + kFailureWindowSeconds <= now);
      it = stale ? m_failedLogins.erase(it) : std::next(it);
    }
  }
  LoginFailures& f = m_failedLogins[key];
  while (!f.times.empty() && f.times.front() + kFailureWindowSeconds <= now) f.times.pop_front();
  f.times.push_back(now);
  if (f.times.size() < kFailuresAllowed) return;
  f.times.clear();
  // Within one block's length of the last one's end, it is the same episode.
  const bool goesOn = f.blockSeconds > 0 && now < f.blockedUntil + f.blockSeconds;
  f.blockSeconds = goesOn ? std::min(2 * f.blockSeconds, kMaxBlockSeconds) : kBlockSeconds;
  f.blockedUntil = now + f.blockSeconds;
  if (!goesOn)
    ServerLog("%s %s: its logins are refused for %lld s, longer while the guessing goes on", kTooManyFailures,
              what.c_str(), static_cast<long long>(f.blockSeconds));
}

bool JamServer::HandleLogin(Client& c, net::NetMessage* msg) {
  net::ClientAuthUser auth;
  if (auth.Parse(msg) != net::kParseOk) {
    Drop(c, "malformed login");
    return false;
  }
  const std::string login = auth.userName;
  if (LoginsBlocked(c.peer) || LoginsBlocked(AccountKey(login))) {
    Refuse(c, kTooManyFailures, false);  // logged once, when the block began
    return false;
  }
  if ((auth.protocolVersion & 0xFFFF0000u) != (net::kProtocolVersion & 0xFFFF0000u)) {
    Refuse(c, "client version not supported");
    return false;
  }
  if (!m_config.licenseText.empty() && !(auth.capabilities & net::kClientCapLicenseAccepted)) {
    Refuse(c, "license not accepted");
    return false;
  }

  // The server holds SHA-1("name:password"); the client proved it knows the
  // same by hashing it with this connection's challenge.
  unsigned char stored[20];
  bool anonymous = false;
  bool admin = false;
  std::string wanted = login;
  if (login.compare(0, sizeof kAnonymousPrefix - 1, kAnonymousPrefix) == 0) {
    if (!m_config.allowAnonymous) {
      Refuse(c, "anonymous logins are not allowed");
      return false;
    }
    anonymous = true;
    wanted = login.substr(sizeof kAnonymousPrefix - 1);
    if (!IsValidUserName(wanted)) {
      Refuse(c, kInvalidName);
      return false;
    }
    net::PasswordHash(login.c_str(), "", stored);
  } else {
    if (!IsValidUserName(login)) {
      Refuse(c, kInvalidName);
      return false;
    }
    const UserRecord* user = m_users.Find(login);
    if (!user) {
      // An unknown name has no account to protect.
      NoteFailedLogin(c.peer, "from " + c.peer);
      Refuse(c, "invalid login");
      return false;
    }
    std::memcpy(stored, user->hash, 20);
    admin = user->admin;
  }
  unsigned char expected[20];
  net::ChallengeDigest(stored, c.challenge, expected);
  if (CRYPTO_memcmp(expected, auth.digest, 20) != 0) {
    NoteFailedLogin(c.peer, "from " + c.peer);
    if (!anonymous) NoteFailedLogin(AccountKey(login), "for " + Printable(login));
    Refuse(c, "invalid login");
    return false;
  }
  // A musician whose link dropped comes back before the old connection has
  // timed out: the new one is the one that counts.
  if (!anonymous) {
    if (Client* older = FindJammer(login)) {
      const std::string why = "logged in again from " + c.peer;
      Drop(*older, why.c_str());
    }
  }
  if (UserCount() >= m_maxUsers) {
    Refuse(c, "server full");
    return false;
  }

  c.name = anonymous ? AssignName(wanted) : login;
  c.admin = admin;
  c.phase = Phase::kJamming;
  c.net->SetKeepaliveInterval(m_config.keepalive);
  c.net->Send(net::ServerAuthReply::Build(1, c.name.c_str(), m_config.maxChannels));
  c.net->Send(net::ServerConfigChange::Build(m_bpm, m_bpi));
  SendAllUserInfo(c);
  c.net->Send(net::ChatMessage::Build("TOPIC", "", m_topic.c_str()));
  net::MessageRef join(net::ChatMessage::Build("JOIN", c.name.c_str()));
  SendToJammers(join.get(), &c);
  ServerLogFrom(c.peer, "connection %d logged in as %s%s%s", c.id, Printable(c.name).c_str(), admin ? " (admin)" : "",
            anonymous ? " (anonymous)" : "");
  return true;
}

void JamServer::Refuse(Client& c, const char* reason, bool log) {
  if (log) ServerLogFrom(c.peer, "connection %d from %s refused: %s", c.id, c.peer.c_str(), reason);
  c.net->Send(net::ServerAuthReply::Build(0, reason));
  // The reply has to be in the TCP ring before the graceful close, which
  // only waits for the bytes already there.
  net::MessageRef ignored(c.net->Run());
  c.net->Close();
  c.phase = Phase::kClosing;
  c.closeDeadline = platform::NowSeconds() + 5;
}

std::string JamServer::AssignName(const std::string& wanted) const {
  auto taken = [&](const std::string& name) {
    if (m_users.IsRegisteredName(name)) return true;
    for (const auto& other : m_clients)
      if (other->phase == Phase::kJamming && !other->dead && strcasecmp(other->name.c_str(), name.c_str()) == 0)
        return true;
    return false;
  };
  const std::string marked = wanted + kAnonymousMark;
  if (!taken(marked)) return marked;
  for (int n = 2;; ++n) {
    const std::string candidate = marked + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace server
