// Peers that send more than a jam needs: a storm of channel changes, bursts
// of interval data, a chat flood, interval names begun and never finished.
// Each is charged to its sender; the honest listeners stay. Against a real
// zarvel-server, the attackers writing raw frames on real sockets.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "serverfixture.h"
#include "support/floodpeer.h"

using namespace servertest;
using testsupport::Blast;
using testsupport::BlastEachSecond;
using testsupport::Frame;

namespace {

// A listener that reads at most bytesPerTick every tickMs, for ms; false
// once the server has closed its connection.
bool ReadPaced(int fd, size_t bytesPerTick, int tickMs, int ms) {
  std::vector<char> buf(bytesPerTick);
  const int64_t end = platform::MonotonicMicros() + ms * 1000LL;
  while (platform::MonotonicMicros() < end) {
    size_t got = 0;
    while (got < bytesPerTick) {
      const ssize_t n = ::recv(fd, buf.data(), bytesPerTick - got, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      if (n < 0) break;
      got += static_cast<size_t>(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
  }
  return true;
}

int SocketOf(ScriptedClient& c) { return c.Net()->GetConnection()->GetSocket(); }

}  // namespace

TEST_F(JamServerTest, AChannelInfoStormReachesListenersAsAFewChanges) {
  StartServer();
  auto mallory = Join("mallory");
  auto bob = Join("bob", "secret");
  std::string storm;
  for (int i = 0; i < 300; ++i) {
    net::ClientSetChannelInfo::Builder b(4);
    for (int ch = 0; ch < 32; ++ch) b.Add(("n" + std::to_string(i) + "." + std::to_string(ch)).c_str(), 0, 0, 0);
    storm += Frame(b.Take());
  }
  Blast(SocketOf(*mallory), storm, platform::MonotonicMicros() + 5000000);
  bob->Drain(1500);
  std::vector<std::string> last;
  int changes = 0;
  for (std::vector<std::string> items; !(items = NextUserInfo(*bob)).empty(); ++changes) last = items;
  EXPECT_LE(changes, 5);
  ASSERT_EQ(last.size(), 32u);  // the latest wins
  EXPECT_EQ(last[31], m_names[mallory.get()] + "/31/n299.31");
}

TEST_F(JamServerTest, RelayBurstsAreChargedToTheirSender) {
  StartServer();
  auto mallory = Join("mallory");
  auto bob = Join("bob", "secret");
  SetChannels(*mallory, {"noise"});
  bob->Drain(200);
  Subscribe(*bob, m_names[mallory.get()], 1);
  bob->Drain(200);
  mallory->Send(net::ClientIntervalBegin::Build(Guid(7), 0, net::kFormatOggVorbis, 0));
  std::string burst;
  const std::string junk(net::kMaxPayload - 17, 'x');
  for (int i = 0; i < 1000; ++i)
    burst += Frame(net::ClientIntervalWrite::Build(Guid(7), 0, junk.data(), static_cast<int>(junk.size())));
  // 16 MB at the start of each second; bob reads whatever has come five
  // times a second, more than any jam sends.
  std::thread attacker([&] { BlastEachSecond(SocketOf(*mallory), 3, [&](int) { return burst; }); });
  const bool stayed = ReadPaced(SocketOf(*bob), 64 << 20, 200, 3500);
  attacker.join();
  EXPECT_TRUE(stayed);
  EXPECT_FALSE(m_server.WaitForErr("(bob) from 127.0.0.1 dropped", 1000)) << m_server.Log();
}

TEST_F(JamServerTest, AChatFloodIsChargedToItsSender) {
  StartServer();
  auto mallory = Join("mallory");
  auto bob = Join("bob", "secret");
  // Room for the sender's name in the relayed message.
  const std::string text(net::kMaxPayload - 100, 'z');
  const std::string one = Frame(net::ChatMessage::Build("MSG", text.c_str()));
  std::string flood;
  for (int i = 0; i < 1900; ++i) flood += one;
  // 1900 a second, just below the server's limit on messages.
  std::thread attacker([&] { BlastEachSecond(SocketOf(*mallory), 3, [&](int) { return flood; }); });
  // About 1 MB a second.
  const bool stayed = ReadPaced(SocketOf(*bob), 50 << 10, 50, 3500);
  attacker.join();

  EXPECT_TRUE(stayed);
  EXPECT_FALSE(m_server.WaitForErr("(bob) from 127.0.0.1 dropped", 1000)) << m_server.Log();
}

TEST_F(JamServerTest, ANewIntervalEndsTheOneBeforeOnItsChannel) {
  StartServer();
  auto ann = Join("ann");
  auto bob = Join("bob", "secret");
  SetChannels(*ann, {"guitar", "voice"});
  bob->Drain(200);
  Subscribe(*bob, m_names[ann.get()], 3);
  bob->Drain(200);
  bob->ClearInbox();
  ann->Send(net::ClientIntervalBegin::Build(Guid(1), 0, net::kFormatOggVorbis, 0));
  ann->Send(net::ClientIntervalBegin::Build(Guid(2), 0, net::kFormatOggVorbis, 1));
  ann->Send(net::ClientIntervalWrite::Build(Guid(1), 0, "a", 1));
  ann->Send(net::ClientIntervalWrite::Build(Guid(2), 0, "v", 1));
  ann->Send(net::ClientIntervalBegin::Build(Guid(3), 0, net::kFormatOggVorbis, 0));
  ann->Send(net::ClientIntervalWrite::Build(Guid(1), 0, "late", 4));
  ann->Send(net::ClientIntervalWrite::Build(Guid(3), 1, "b", 1));
  ann->Send(net::ClientIntervalWrite::Build(Guid(2), 1, "w", 1));
  bob->Drain(500);
  std::vector<std::string> chunks;
  for (net::MessageRef m; (m = bob->WaitFor(net::kServerIntervalWrite, 0));) {
    net::ServerIntervalWrite w;
    ASSERT_EQ(w.Parse(m.get()), 0);
    chunks.push_back(std::to_string(w.guid.bytes[0]) + ":" +
                     std::string(reinterpret_cast<const char*>(w.data), w.dataLength) +
                     (w.flags & net::kIntervalWriteLast ? " end" : ""));
  }
  const auto g = [](int seed) { return std::to_string(Guid(seed).bytes[0]); };
  // The guitar's first interval ends when its second begins; the voice's goes on.
  EXPECT_EQ(chunks,
            (std::vector<std::string>{g(1) + ":a", g(2) + ":v", g(1) + ": end", g(3) + ":b end", g(2) + ":w end"}));
}

TEST_F(JamServerTest, ATopicFloodLeavesAFewLinesAndTheirSum) {
  StartServer();
  auto mallory = Join("mallory");
  for (int i = 0; i < 200; ++i)
    mallory->Send(net::ChatMessage::Build("ADMIN", ("topic spam " + std::to_string(i)).c_str()));
  int shown = 0;
  std::string sum;
  for (std::string line; sum.empty() && !(line = m_server.ReadErrLine(15000)).empty();) {
    shown += line.find("sets topic: spam") != std::string::npos;
    if (line.find("more like this from 127.0.0.1 in the last 10 s") != std::string::npos) sum = line;
  }
  EXPECT_LE(shown, 10) << m_server.Log();
  EXPECT_NE(sum, "") << m_server.Log();
}

TEST_F(JamServerTest, AFullLoginQueueMakesRoomForANewAddress) {
  StartServer();
  std::vector<int> squatters;
  // 64 addresses of four networks, four logins in progress each.
  for (int net = 1; net <= 4; ++net)
    for (int host = 1; host <= 16; ++host)
      for (int k = 0; k < 4; ++k) {
        const std::string source = "127.0." + std::to_string(net) + "." + std::to_string(host);
        const int fd = ConnectFrom(source.c_str(), m_port);
        ASSERT_GE(fd, 0) << source;
        squatters.push_back(fd);
      }
  while (!m_server.ReadErrLine(300).empty()) {
  }
  ScriptedClient real;
  ASSERT_TRUE(real.Adopt(ConnectFrom("127.0.0.2", m_port)));
  const auto reply = real.Login("anonymous:real", "");
  EXPECT_TRUE(reply.got && reply.result) << reply.text << "\n" << m_server.Log();
  for (int fd : squatters) ::close(fd);
}
