#pragma once
// The jam server: one thread, one event loop, no locks. It owns every client
// connection and all jam state (tempo, topic, who is subscribed to whom, which
// interval streams are being relayed to whom).
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/channelguid.h"
#include "net/messages.h"
#include "server/budget.h"
#include "server/eventloop.h"
#include "server/guidhistory.h"
#include "server/serverconfig.h"
#include "server/serverlog.h"
#include "server/userdb.h"

namespace net {
class NetConnection;
class NetMessage;
class TcpConnection;
struct ChatMessage;
}  // namespace net

namespace server {

class JamServer {
 public:
  JamServer(ServerConfig config, UserDb users);
  ~JamServer();
  JamServer(const JamServer&) = delete;
  JamServer& operator=(const JamServer&) = delete;

  // Opens the listening socket; 0, or -1 with *error.
  int Listen(std::string* error);
  uint16_t Port() const { return m_port; }
  // Waits up to timeoutMs for network activity, then handles all of it.
  void RunOnce(int timeoutMs);
  // Takes a connection that is already established (accepted sockets, or a
  // connection fed by a test) and starts its login.
  void AddConnection(net::TcpConnection* tcp, const std::string& peer);

  int ConnectionCount() const { return static_cast<int>(m_clients.size()); }
  int UserCount() const;
  uint64_t RelayedBytes() const { return m_relayedBytes; }
  uint64_t RelayedStreams() const { return m_relayedStreams; }
  uint64_t DroppedClients() const { return m_droppedClients; }
  // System calls on client sockets over the server's life.
  struct IoCounts {
    uint64_t recvCalls = 0;
    uint64_t emptyRecvCalls = 0;  // nothing to read
    uint64_t sendCalls = 0;
  };
  IoCounts GetIoCounts() const;
  // Whether the last round left a client with more than a round's work:
  // more messages than one round takes from it (a burst, or a flood for the
  // rate limit to see whole), or a send queue that grows faster than its
  // socket takes it. The next round should then come at once.
  bool CatchingUp() const { return m_catchingUp; }

 private:
  struct Channel {
    bool present = false;
    std::string name;
    int volume = 0, pan = 0, flags = 0;
  };
  struct Upload {
    net::ChannelGuid guid;
    int channel = 0;
    std::vector<int> recipients;  // client ids, fixed at the interval's begin
  };
  enum class Phase { kLogin, kJamming, kClosing };
  // What every peer may send, in bytes a second and bytes saved up; past it
  // the server stops reading the peer until the budget is back, so that the
  // peer's own TCP window closes. Interval data and the rest share one
  // budget, well above 32 channels at the encoder's highest rate; chat
  // (with the server commands and the topic) has a small one of its own.
  static constexpr int64_t kDataPerSecond = 3 << 20;
  static constexpr int64_t kDataBurst = 3 << 20;
  static constexpr int64_t kChatPerSecond = 4096;
  static constexpr int64_t kChatBurst = 32768;
  // A chat message costs at least this, so that short ones are few too.
  static constexpr int64_t kMinChatCost = 256;
  struct Client {
    int id = 0;
    std::unique_ptr<net::NetConnection> net;
    std::string peer;
    Phase phase = Phase::kLogin;
    unsigned char challenge[8] = {};
    std::string name;
    bool admin = false;
    Channel channels[net::kMaxUserChannels];   // as last set by the client
    Channel announced[net::kMaxUserChannels];  // as the others were last told
    bool infoChanged = false;                  // channels differ from announced
    int64_t nextInfoUs = 0;                    // the next change may be told from then
    Budget dataBudget{kDataPerSecond, kDataBurst};
    Budget chatBudget{kChatPerSecond, kChatBurst};
    int64_t holdUntilUs = 0;                   // its reading is held until then
    bool sleeping = false;                     // in the list of clients with a timed duty
    std::unordered_map<std::string, uint32_t> masks;  // user name -> subscribed channels
    std::vector<Upload> uploads;
    int64_t closeDeadline = 0;
    int64_t loginDeadlineUs = 0;  // keepalives do not move it
    int64_t rateSecond = 0;
    int rateCount = 0;
    bool dead = false;
    bool watched = false;    // its socket is in the event loop
    bool wantWrite = false;  // and the loop is asked for room to write
    bool wantRead = true;    // and to report bytes to read
    bool pending = false;    // in the list of clients with work of their own
    bool holding = false;    // in the list of clients whose output gathers
    int64_t queuedSinceUs = 0;  // its queue was empty until then
    uint64_t touchedRound = 0;
    JamServer* owner = nullptr;
  };

  void Accept();
  // While accept fails (no descriptor to spare, above all) the listening
  // socket, which stays readable, is left alone until a client leaves or a
  // second has passed.
  void PauseAccepting(int error);
  void ResumeAccepting();
  void Service(Client& c);
  // Returns false when the client must go (the reason is logged).
  bool Handle(Client& c, net::NetMessage* msg);
  bool HandleLogin(Client& c, net::NetMessage* msg);
  void Refuse(Client& c, const char* reason, bool log = true);
  // Failed logins per source address and per account, for slowing down
  // password guessing.
  bool LoginsBlocked(const std::string& key);
  void NoteFailedLogin(const std::string& key, const std::string& what);
  // Connections still logging in, all of them or those from one address.
  int PendingLogins(const std::string* peer) const;
  bool HandleChannelInfo(Client& c, net::NetMessage* msg);
  // Tells the others what changed in the client's channels since they were last told.
  void AnnounceChannels(Client& c, int64_t nowUs);
  // Charges a message the client sent to its budget, holding its reading
  // while the budget is in debt.
  void Charge(Client& c, int type, int bytes, int64_t nowUs);
  // Duties that fall due within a second: a held reading to resume, a
  // channel change to tell.
  void Sleep(Client& c);
  void WakeSleepers(int64_t nowUs);
  int64_t NextWakeUs() const;
  // Makes room for a login from a new address when all pending slots are taken.
  bool ClosePendingLoginForNewcomer(const std::string& from);
  bool HandleUsermask(Client& c, net::NetMessage* msg);
  bool HandleIntervalBegin(Client& c, net::NetMessage* msg);
  bool HandleIntervalWrite(Client& c, net::NetMessage* msg);
  bool HandleChat(Client& c, net::NetMessage* msg);
  void HandleAdmin(Client& c, const std::string& line);
  void Drop(Client& c, const char* reason);
  void ChatToOne(Client& c, const std::string& text);
  void SendToJammers(net::NetMessage* msg, const Client* except);
  void SendAllUserInfo(Client& to);
  // The name an anonymous user gets: the chosen one, marked, numbered when taken.
  // The name an anonymous user gets: the chosen one, marked, numbered when taken.
  std::string AssignName(const std::string& wanted) const;
  Client* FindJammer(const std::string& name);
  void Reap();
  // Services a client once in this round and notes it for UpdateInterest.
  void ServiceInRound(Client& c);
  // Work that no socket event will announce: messages left in its receive
  // ring, or messages newly queued for it.
  void MarkPending(Client& c);
  static void OnQueued(void* client);
  // A jamming client's output gathers until its queue holds one large send
  // or its oldest message has waited kGatherHoldUs: most of a send's cost is
  // the call, not the bytes. Those due are marked pending.
  void ReleaseHolds(int64_t nowUs);
  int64_t NextHoldEndUs() const;
  static constexpr int64_t kGatherBytes = 65536;
  static constexpr int64_t kGatherHoldUs = 30000;
  void UpdateInterest(Client& c);

  ServerConfig m_config;
  UserDb m_users;
  int m_listen = -1;
  // What the file descriptor limit carries: connections of any kind, and
  // users with room to spare for the logins that are turned away.
  int m_maxConnections;
  int m_maxUsers;
  bool m_acceptPaused = false;
  bool m_acceptFailureLogged = false;  // until an accept succeeds again
  int64_t m_acceptRetryUs = 0;
  EventLoop m_loop;
  int64_t m_sweptSecond = 0;  // timed duties were last looked at in this second
  uint64_t m_round = 0;
  std::vector<int> m_pending, m_flushing;  // client ids
  std::vector<Client*> m_touched;          // serviced in this round
  std::vector<int> m_sleepers;             // client ids with a timed duty
  std::vector<int> m_holding;              // client ids whose output gathers, oldest first
  int m_unwatched = 0;                     // clients the event loop cannot report on
  bool m_catchingUp = false;
  uint16_t m_port = 0;
  int m_bpm;
  int m_bpi;
  std::string m_topic;
  int m_nextId = 1;
  std::vector<std::unique_ptr<Client>> m_clients;
  std::unordered_map<int, Client*> m_byId;
  // A replayed name harms a listener's recording while the listener is in
  // the jam; the listener itself also refuses names it has seen. 65536 names
  // take about 6 MB.
  static constexpr int64_t kGuidWindowSeconds = 600;
  static constexpr size_t kGuidCapacity = 65536;
  GuidHistory m_seenGuids{kGuidWindowSeconds, kGuidCapacity};
  struct LoginFailures {
    std::deque<int64_t> times;  // seconds, within the counting window
    int64_t blockedUntil = 0;
    int64_t blockSeconds = 0;   // of the last block, which the next one doubles
  };
  std::unordered_map<std::string, LoginFailures> m_failedLogins;
  uint64_t m_relayedBytes = 0;
  uint64_t m_relayedStreams = 0;
  uint64_t m_droppedClients = 0;
  IoCounts m_closedIo;  // of the connections already gone
};

// Replaces the operating system's random bytes behind each login challenge
// (nullptr restores them), so that a fuzzer can answer the challenge.
using ChallengeSource = void (*)(unsigned char challenge[8]);
void SetChallengeSourceForTest(ChallengeSource source);

}  // namespace server
