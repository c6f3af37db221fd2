// Peers that misbehave on purpose: replayed interval names, connections that
// never log in, password guessing. Each against a real zarvel-server.
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "connectfrom.h"
#include "serverfixture.h"

using namespace servertest;

namespace {

// Joins the payloads of the next interval writes in arrival order. A write that fails to parse or
// belongs to another interval is consumed and still uses up one of the chunks turns, and a timeout
// ends the loop early, so a caller sees any loss as a shorter string.
std::string StreamOf(ScriptedClient& c, const net::ChannelGuid& guid, int chunks) {
  std::string data;
  for (int i = 0; i < chunks; ++i) {
    net::MessageRef w = c.WaitFor(net::kServerIntervalWrite);
    if (!w) break;
    net::ServerIntervalWrite sw;
    if (sw.Parse(w.get()) != 0 || sw.guid != guid) continue;
    data.append(reinterpret_cast<const char*>(sw.data), static_cast<size_t>(sw.dataLength));
  }
  return data;
}

}  // namespace

TEST_F(JamServerTest, AnIntervalNameIsAcceptedOncePerRun) {
  StartServer();
  auto ann = Join("ann");
  auto mallory = Join("mallory");
  auto bob = Join("bob", "secret");
  SetChannels(*ann, {"guitar"});
  SetChannels(*mallory, {"noise"});
  bob->Drain(100);
  Subscribe(*bob, m_names[ann.get()], 1);
  Subscribe(*bob, m_names[mallory.get()], 1);
  bob->Drain(100);
  bob->ClearInbox();

  ann->Send(net::ClientIntervalBegin::Build(Guid(1), 0, net::kFormatOggVorbis, 0));
  ann->Send(net::ClientIntervalWrite::Build(Guid(1), 1, "tone", 4));
  ASSERT_TRUE(bob->WaitFor(net::kServerIntervalBegin));
  EXPECT_EQ(StreamOf(*bob, Guid(1), 1), "tone");

  // Another peer re-announces the finished interval with junk; the sender
  // itself re-announces one it is still sending, then sends junk under it.
  mallory->Send(net::ClientIntervalBegin::Build(Guid(1), 0, net::kFormatOggVorbis, 0));
  mallory->Send(net::ClientIntervalWrite::Build(Guid(1), 1, "junk", 4));
  ann->Send(net::ClientIntervalBegin::Build(Guid(2), 0, net::kFormatOggVorbis, 0));
  ann->Send(net::ClientIntervalWrite::Build(Guid(2), 0, "ab", 2));
  ann->Send(net::ClientIntervalBegin::Build(Guid(2), 0, net::kFormatOggVorbis, 0));
  ann->Send(net::ClientIntervalWrite::Build(Guid(2), 1, "junk", 4));
  // A format-0 begin names an interval the listener already holds: it goes on.
  mallory->Send(net::ClientIntervalBegin::Build(Guid(1), 0, 0, 0));
  // And the jam goes on for the peer that tried.
  mallory->Send(net::ClientIntervalBegin::Build(Guid(3), 0, net::kFormatOggVorbis, 0));
  mallory->Send(net::ClientIntervalWrite::Build(Guid(3), 1, "fresh", 5));
  bob->Drain(500);

  std::vector<std::string> begins, chunks;
  for (net::MessageRef m; (m = bob->WaitFor(net::kServerIntervalBegin, 0));) {
    net::ServerIntervalBegin b;
    ASSERT_EQ(b.Parse(m.get()), 0);
    begins.push_back(std::string(b.userName) + "/" + b.guid.ToText().substr(0, 2) + "/" + std::to_string(b.format != 0));
  }
  for (net::MessageRef m; (m = bob->WaitFor(net::kServerIntervalWrite, 0));) {
    net::ServerIntervalWrite w;
    ASSERT_EQ(w.Parse(m.get()), 0);
    chunks.push_back(w.guid.ToText().substr(0, 2) + ":" + std::string(reinterpret_cast<const char*>(w.data), w.dataLength));
  }
  // What two senders sent at nearly the same moment may be read in either
  // order; each sender's own order holds.
  const auto sender = [](const std::string& item) { return item.substr(0, item.find('/')); };
  std::stable_sort(begins.begin(), begins.end(), [&](const std::string& x, const std::string& y) { return sender(x) < sender(y); });
  std::sort(chunks.begin(), chunks.end());
  const std::string a = m_names[ann.get()], m = m_names[mallory.get()];
  const std::string g1 = Guid(1).ToText().substr(0, 2), g2 = Guid(2).ToText().substr(0, 2), g3 = Guid(3).ToText().substr(0, 2);
  EXPECT_EQ(begins, (std::vector<std::string>{a + "/" + g2 + "/1", m + "/" + g1 + "/0", m + "/" + g3 + "/1"}));
  EXPECT_EQ(chunks, (std::vector<std::string>{g2 + ":ab", g3 + ":fresh"}));
  EXPECT_TRUE(m_server.WaitForErr("announced interval " + Guid(1).ToText() + " again"));
  EXPECT_TRUE(m_server.WaitForErr("announced interval " + Guid(2).ToText() + " again"));
}

namespace {

// Connections that never log in: each sends a keepalive every second; the
// trickle sends a login frame one byte a second.
class Squatters {
 public:
  // A connection the server has closed still holds its descriptor here, since Tick only marks it,
  // so all of them are closed regardless of that mark.
  ~Squatters() {
    for (Peer& p : m_peers)
      if (p.fd >= 0) ::close(p.fd);
  }
  // An empty trickle makes the peer send keepalives. The Tick at the end keeps the earlier
  // connections active while hundreds more are being opened; false means the connection failed and
  // nothing was added.
  bool Add(const char* source, uint16_t port, std::vector<unsigned char> trickle = {}) {
    Peer p;
    p.fd = ConnectFrom(source, port);
    p.trickle = std::move(trickle);
    if (p.fd < 0) return false;
    m_peers.push_back(std::move(p));
    Tick();
    return true;
  }
  // Sends what is due and notes which connections the server has closed.
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    // One timer serves all peers, so however often Tick runs, at most one round of sends goes out
    // per second. A peer added in between waits for the next round.
    const bool due = now - m_lastSend >= std::chrono::seconds(1);
    if (due) m_lastSend = now;
    for (Peer& p : m_peers) {
      if (p.closed) continue;
      unsigned char buf[4096];
      // Reads until the socket is empty, so a reply followed by a close is noticed in one pass, as
      // both challenged and closed.
      for (;;) {
        const ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          p.challenged = true;
          continue;
        }
        // Zero means the server hung up, and an error such as a reset counts the same. EAGAIN only
        // says that nothing is waiting, so the peer stays open.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) p.closed = true;
        break;
      }
      if (p.closed || !due) continue;
      static const unsigned char keepalive[5] = {net::kKeepalive, 0, 0, 0, 0};
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the test run. Once its frame is used up, a trickling peer sends nothing more.
      if (p.trickle.empty()) {
        ::send(p.fd, keepalive, sizeof keepalive, MSG_NOSIGNAL);
      } else if (p.sent < p.trickle.size()) {
        ::send(p.fd, &p.trickle[p.sent++], 1, MSG_NOSIGNAL);
      }
    }
  }
  int Open() const { return Count([](const Peer& p) { return !p.closed; }); }
  // The mark outlives the connection, so this counts every peer that ever received bytes, whether
  // or not it is still open. Like the other counts, it is as fresh as the last Tick.
  int Challenged() const { return Count([](const Peer& p) { return p.challenged; }); }
  int RefusedAtOnce() const { return Count([](const Peer& p) { return p.closed && !p.challenged; }); }

 private:
  struct Peer {
    int fd = -1;
    bool challenged = false, closed = false;
    std::vector<unsigned char> trickle;
    size_t sent = 0;
  };
  template <typename F>
  int Count(F f) const {
    int n = 0;
    // The predicate's bool adds 0 or 1.
    for (const Peer& p : m_peers) n += f(p);
    return n;
  }
  std::vector<Peer> m_peers;
  std::chrono::steady_clock::time_point m_lastSend{};
};

std::vector<unsigned char> LoginFrame(const char* user) {
  const unsigned char digest[20] = {};
  net::MessageRef m(net::ClientAuthUser::Build(digest, user, 0, net::kProtocolVersion));
  // Sized once: growing a five-byte vector by the payload misleads GCC's
  // bounds check into a false warning.
  std::vector<unsigned char> frame(5 + static_cast<size_t>(m->GetSize()));
  frame[0] = static_cast<unsigned char>(m->GetType());
  frame[1] = static_cast<unsigned char>(m->GetSize());
  frame[2] = static_cast<unsigned char>(m->GetSize() >> 8);
  std::copy(m->GetData(), m->GetData() + m->GetSize(), frame.begin() + 5);
  return frame;
}

}  // namespace

TEST_F(JamServerTest, ConnectionsThatNeverLogInLockNobodyOut) {
  constexpr int kIdle = 1000, kAddresses = 10;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // The test and the server each need a descriptor per connection, and four per connection leaves
  // ample room. Only the soft limit is raised, up to the hard one; if that is still too low, the
  // test is skipped.
  const rlim_t want = 4 * kIdle;
  if (files.rlim_cur < want) {
    files.rlim_cur = std::min(want, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < want) GTEST_SKIP() << "needs " << want << " open files, the limit is " << files.rlim_cur;
  StartServer();  // the server inherits the raised limit
  // A thousand refusals fill the log pipe; a server blocked on it serves nobody.
  auto readLog = [&] {
    while (!m_server.ReadErrLine(0).empty()) {
    }
  };

  Squatters squat;
  for (int i = 0; i < kIdle; ++i) {
    // The last part of the address cycles from 10 to 19, so each of the ten addresses ends up
    // making 100 attempts.
    const std::string source = "127.0.0." + std::to_string(10 + i % kAddresses);
    ASSERT_TRUE(squat.Add(source.c_str(), m_port)) << "connection " << i;
    readLog();
  }
  // The slow login comes from an address outside those ten, so their pending connections cannot
  // get it refused.
  ASSERT_TRUE(squat.Add("127.0.0.2", m_port, LoginFrame("anonymous:slow")));
  // Roughly 200 ms for late replies and closes to arrive before they are counted.
  for (int i = 0; i < 20; ++i) {
    squat.Tick();
    readLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Each address holds its pending logins; the others were turned away.
  EXPECT_GE(squat.Challenged(), 4 * kAddresses + 1);
  // With L pending logins allowed per address, 10L + 1 peers are challenged and 1000 - 10L
  // refused. The two bounds therefore accept any L from 4 to 20 without fixing the server's exact
  // number.
  EXPECT_GE(squat.RefusedAtOnce(), kIdle - 20 * kAddresses);

  readLog();
  // The idle connections are still pending at this point, so this fails if they use up room that
  // real players need.
  auto real = Join("real");
  EXPECT_EQ(m_names[real.get()], "real@anon");

  // Keepalives do not stretch a login's time: all of them go.
  for (int i = 0; i < 3000 && squat.Open() > 0; ++i) {
    squat.Tick();
    readLog();
    // About once a second, so that the real player is not dropped for silence during a wait that
    // can last 30 seconds or more.
    if (i % 100 == 0) real->Send(net::BuildKeepalive());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(squat.Open(), 0);
  readLog();
  EXPECT_NE(m_server.Log().find("dropped: login timed out"), std::string::npos);
  std::string f[5];
  real->Send(net::ChatMessage::Build("MSG", "still here"));
  EXPECT_TRUE(real->WaitForChat("MSG", f));
}

TEST_F(JamServerTest, PasswordGuessingIsThrottledPerAddressAndPerAccount) {
  StartServer();
  auto attempt = [&](const std::string& source, const char* user, const char* password) {
    ScriptedClient c;
    if (!c.Adopt(ConnectFrom(source.c_str(), m_port))) return std::string("no connection");
    const auto reply = c.Login(user, password);
    return reply.got ? (reply.result ? "in as " + reply.text : reply.text) : std::string("no reply");
  };
  // One address guessing names; another guessing one account from a new
  // address each time.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(attempt("127.0.0.2", "nobody", "guess"), "invalid login") << i;
    EXPECT_EQ(attempt("127.0.1." + std::to_string(10 + i), "bob", "guess"), "invalid login") << i;
  }
  const auto blocked = std::chrono::steady_clock::now();
  EXPECT_EQ(attempt("127.0.0.2", "boss", "hunter2"), "too many failed logins");
  EXPECT_EQ(attempt("127.0.1.20", "bob", "secret"), "too many failed logins");
  EXPECT_EQ(attempt("127.0.1.21", "bob", "guess"), "too many failed logins");
  EXPECT_EQ(attempt("127.0.1.20", "anonymous:amy", ""), "in as amy@anon");
  EXPECT_EQ(attempt("127.0.0.3", "boss", "hunter2"), "in as boss");

  int byAddress = 0, byAccount = 0;
  for (std::string line; (line = m_server.ReadErrLine(2000)).find("logged in as boss") == std::string::npos;) {
    ASSERT_FALSE(line.empty()) << m_server.Log();
    byAddress += line.find("too many failed logins from 127.0.0.2") != std::string::npos;
    byAccount += line.find("too many failed logins for bob") != std::string::npos;
  }
  EXPECT_EQ(byAddress, 1) << m_server.Log();
  EXPECT_EQ(byAccount, 1) << m_server.Log();

  std::this_thread::sleep_until(blocked + std::chrono::seconds(31));
  EXPECT_EQ(attempt("127.0.0.2", "bob", "secret"), "in as bob");
}
