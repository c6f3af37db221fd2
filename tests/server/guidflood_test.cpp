// Peers that announce a fresh interval name with every message, then leave:
// what the server remembers of those names must stay bounded.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "net/random.h"
#include "serverfixture.h"
#include "support/floodpeer.h"

using namespace servertest;

namespace {

// Resident memory of a process in kB, from its status file; -1 when unknown.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Runs with the plain build only: a sanitizer's own bookkeeping swamps the figures.
class IntervalNameFlood : public JamServerTest {};

}  // namespace

TEST_F(IntervalNameFlood, NamesOfPeersThatLeftDoNotPileUp) {
  // 10 peers, each just under the per-connection message limit, for 30 s:
  // 570,000 names, far more than the server means to keep. A server that keeps
  // them all grows by some 600 kB a second here and by some 18 MB in all.
  constexpr int kPeers = 10, kPerSecond = 1900, kSeconds = 30;
  StartServer();
  std::vector<std::unique_ptr<ScriptedClient>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(Join("flood" + std::to_string(i)));
    SetChannels(*peers.back(), {"noise"});
  }
  for (auto& p : peers) p->Drain(100);
  const long before = ResidentKb(m_server.Pid());
  ASSERT_GT(before, 0);

  std::vector<std::thread> floods;
  for (auto& p : peers)
    floods.emplace_back([&, fd = p->Net()->GetConnection()->GetSocket()] {
      testsupport::BlastEachSecond(fd, kSeconds, [](int) {
        std::string out;
        for (int i = 0; i < kPerSecond; ++i) {
          net::ChannelGuid g;
          net::RandomBytes(g.bytes, sizeof g.bytes);
          out += testsupport::Frame(net::ClientIntervalBegin::Build(g, 0, net::kFormatOggVorbis, 0));
        }
        return out;
      });
    });
  // The server logs as it goes; a full pipe would stall it.
  std::atomic<bool> done{false};
  std::thread log([&] {
    while (!done) m_server.ReadErrLine(100);
  });
  for (std::thread& t : floods) t.join();
  done = true;
  log.join();
  EXPECT_EQ(Count(m_server.Log(), "dropped:"), 0u) << "a flooder was cut off before it had sent all\n" << m_server.Log();

  peers.clear();
  while (Count(m_server.Log(), "dropped:") < static_cast<size_t>(kPeers))
    ASSERT_FALSE(m_server.ReadErrLine(5000).empty()) << "not all flooders were seen to leave\n" << m_server.Log();
  // The server still lets someone in once they are gone.
  auto after = Join("after");
  const long grown = ResidentKb(m_server.Pid()) - before;
  std::printf("resident memory grew by %ld kB\n", grown);
  // The names it keeps, with their bookkeeping and the peers' buffers, come to
  // under 6 MB.
  EXPECT_LT(grown, 10 * 1024);
}
