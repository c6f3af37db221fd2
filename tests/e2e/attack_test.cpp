// A jam under attack: zarvel-server at 240 BPM / 4 BPI, two honest zarvel-cli
// musicians (alice, and bob recording every interval with the usual limit of
// 1024 open files), an attacker scripted in this process on real sockets for
// 20 s, and carol joining half way. Each musician hears every interval of
// the other but the first and the last, bob's recording holds what he heard,
// and the server stays small in memory and in its log.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "net/messages.h"
#include "net/random.h"
#include "support/floodpeer.h"
#include "support/process.h"
#include "support/scriptedclient.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::Frame;
using testsupport::ScriptedClient;

namespace {

constexpr int kAttackSeconds = 20;

enum class Attack {
  kChannelInfoStorm,
  kRelayBurst,
  kChatFlood,
  kIdleUsersWithAllChannels,
  kFreshIntervalNames,
  kTopicFlood,
  kReconnectLoop,
  kRepeatedIntervalName,
};

struct Case {
  const char* name;
  Attack attack;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

net::ChannelGuid FreshGuid() {
  net::ChannelGuid g;
  net::RandomBytes(g.bytes, sizeof g.bytes);
  return g;
}

std::string Repeat(const std::string& frame, int n) {
  std::string out;
  out.reserve(frame.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += frame;
  return out;
}

std::string ChannelInfo(const std::string& prefix, int channels) {
  net::ClientSetChannelInfo::Builder b(4);
  for (int ch = 0; ch < channels; ++ch) b.Add((prefix + std::to_string(ch)).c_str(), 0, 0, 0);
  return Frame(b.Take());
}

std::unique_ptr<ScriptedClient> Attacker(uint16_t port, const std::string& name) {
  auto c = std::make_unique<ScriptedClient>();
  if (!c->Connect(port) || c->Login("anonymous:" + name, "").result != 1) return nullptr;
  return c;
}

int SocketOf(ScriptedClient& c) { return c.Net()->GetConnection()->GetSocket(); }

// The attack, for kAttackSeconds, from this thread.
void RunAttack(Attack attack, uint16_t port) {
  using testsupport::BlastEachSecond;
  const int s = kAttackSeconds;
  if (attack == Attack::kReconnectLoop) {  // from four addresses at once: log in, leave, again
    const int64_t end = platform::MonotonicMicros() + s * 1000000LL;
    std::vector<std::thread> loops;
    for (int a = 0; a < 4; ++a)
      loops.emplace_back([&, a] {
        const std::string source = "127.0.0." + std::to_string(10 + a);
        while (platform::MonotonicMicros() < end) {
          const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          if (fd < 0) return;
          sockaddr_in from{}, to{};
          from.sin_family = to.sin_family = AF_INET;
          ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
          to.sin_port = htons(port);
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          const linger reset{1, 0};  // no TIME_WAIT to run out of ports with
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) < 0 ||
              ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
            ::close(fd);
            continue;
          }
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
          ScriptedClient c;
          if (c.Adopt(fd)) c.Login("anonymous:loop", "");
        }
      });
    for (std::thread& t : loops) t.join();
    return;
  }
  if (attack == Attack::kIdleUsersWithAllChannels) {
    std::vector<std::unique_ptr<ScriptedClient>> idle;
    for (int i = 0; i < 17; ++i)
      if (auto c = Attacker(port, "idle" + std::to_string(i))) {
        testsupport::Blast(SocketOf(*c), ChannelInfo("ch", 32), platform::MonotonicMicros() + 1000000);
        idle.push_back(std::move(c));
      }
    // Keepalives once a second, and whatever the server sends read.
    const int64_t end = platform::MonotonicMicros() + s * 1000000LL;
    for (int t = 0; platform::MonotonicMicros() < end; ++t) {
      for (auto& c : idle)
        testsupport::Blast(SocketOf(*c), t % 10 ? std::string() : Frame(net::BuildKeepalive()),
                           platform::MonotonicMicros() + 200);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return;
  }
  auto mallory = Attacker(port, "mallory");
  if (!mallory) return;
  const int fd = SocketOf(*mallory);
  testsupport::Blast(fd, ChannelInfo("noise", 32), platform::MonotonicMicros() + 1000000);
  const std::string junk(net::kMaxPayload - 17, 'x');
  const std::string longText(net::kMaxPayload - 100, 'z');
  switch (attack) {
    case Attack::kChannelInfoStorm:  // 32 short names, 70 times a second
      BlastEachSecond(fd, s, [&](int second) {
        std::string out;
        for (int i = 0; i < 70; ++i) out += ChannelInfo((i + second) % 2 ? "a" : "b", 32);
        return out;
      });
      break;
    case Attack::kRelayBurst:  // 1000 chunks of 16 KB at the start of each second
      BlastEachSecond(fd, s, [&](int) {
        const net::ChannelGuid g = FreshGuid();
        return Frame(net::ClientIntervalBegin::Build(g, 0, net::kFormatOggVorbis, 0)) +
               Repeat(Frame(net::ClientIntervalWrite::Build(g, 0, junk.data(), static_cast<int>(junk.size()))), 1000);
      });
      break;
    case Attack::kChatFlood:
      BlastEachSecond(fd, s,
                      [&](int) { return Repeat(Frame(net::ChatMessage::Build("MSG", longText.c_str())), 1900); });
      break;
    case Attack::kFreshIntervalNames:
      BlastEachSecond(fd, s, [&](int) {
        std::string out;
        for (int i = 0; i < 1900; ++i)
          out += Frame(net::ClientIntervalBegin::Build(FreshGuid(), 0, net::kFormatOggVorbis, i % 32));
        return out;
      });
      break;
    case Attack::kTopicFlood:
      BlastEachSecond(fd, s, [&](int second) {
        std::string out;
        for (int i = 0; i < 1900; ++i)
          out += Frame(net::ChatMessage::Build(
              "ADMIN", ("topic " + std::to_string(second * 1900 + i) + std::string(900, 't')).c_str()));
        return out;
      });
      break;
    case Attack::kRepeatedIntervalName: {
      const net::ChannelGuid g = FreshGuid();
      BlastEachSecond(fd, s, [&](int) {
        return Repeat(Frame(net::ClientIntervalBegin::Build(g, 0, net::kFormatOggVorbis, 0)) +
                          Frame(net::ClientIntervalWrite::Build(g, 0, "junk", 4)),
                      900);
      });
      break;
    }
    default:
      break;
  }
}

// The guids of a session's clip-log lines of one kind ("local", or "user"
// with the user's name), in their order.
std::vector<std::string> ClipGuids(const std::string& recordDir, const std::string& kind,
                                   const std::string& user = "") {
  std::vector<std::string> guids;
  for (const auto& session : fs::directory_iterator(recordDir)) {
    for (const std::string& line : jampeers::Lines(session.path().string() + "/clipsort.log")) {
      std::istringstream words(line);
      std::string k, guid, who;
      words >> k >> guid >> who;
      if (k == kind && (user.empty() || who == "\"" + user + "\"")) guids.push_back(guid);
    }
  }
  return guids;
}

std::string SessionOf(const std::string& recordDir) {
  for (const auto& e : fs::directory_iterator(recordDir))
    if (e.is_directory()) return e.path().string();
  return "";
}

// Every interval the player uploaded was heard, but for the first and the
// end, which the stop cuts: the uploader's last interval is only begun, the
// one before it ends just before the stop, and the one before that is heard
// a boundary later when its last bytes reach the listener just after one of
// its boundaries (the two clocks are not in step and start wherever each
// login ends).
void ExpectHeard(const std::vector<std::string>& uploaded, const std::vector<std::string>& heard,
                 const std::string& what) {
  ASSERT_GE(uploaded.size(), 20u) << what;
  const std::set<std::string> got(heard.begin(), heard.end());
  std::string missing;
  for (size_t i = 1; i + 3 < uploaded.size(); ++i)
    if (!got.count(uploaded[i])) missing += " " + std::to_string(i) + ":" + uploaded[i];
  EXPECT_EQ(missing, "") << what << ": of " << uploaded.size() << " intervals";
}

// Why the server dropped the user, when it did before the user left.
std::string DropReason(const std::string& log, const std::string& user) {
  const std::string mark = "(" + user + ") from 127.0.0.1 dropped: ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const std::string reason = log.substr(at + mark.size(), log.find('\n', at) - at - mark.size());
    if (reason != "connection closed") return reason;
  }
  return "";
}

long RssKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

class JamUnderAttack : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(JamUnderAttack, HonestMusiciansPlayOn) {
  ac::ScratchDir scratch;
  ChildProcess server;
  const std::string address = jampeers::StartServer(server);
  ASSERT_FALSE(address.empty());
  const uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  const std::string aliceDir = scratch.File("alice"), bobDir = scratch.File("bob");
  fs::create_directories(aliceDir);
  fs::create_directories(bobDir);
  const std::string seconds = std::to_string(kAttackSeconds + 6);
  ChildProcess alice, bob;
  ASSERT_TRUE(alice.Start({jampeers::kCli, "--server", address, "--anonymous", "alice", "--channel", "tone:440",
                           "--record", aliceDir, "--write-log", "--seconds", seconds},
                          true));
  ASSERT_TRUE(bob.Start(
      {"/bin/sh", "-c", "ulimit -n 1024 && exec \"$0\" \"$@\"", jampeers::kCli, "--server", address, "--anonymous",
       "bob", "--channel", "tone:550", "--record", bobDir, "--write-log", "--seconds", seconds},
      true));
  // Both in, and a couple of intervals played, before the attack.
  for (std::string line; server.Log().find("logged in as bob") == std::string::npos;)
    ASSERT_FALSE((line = server.ReadErrLine(10000)).empty()) << server.Log();
  std::this_thread::sleep_for(std::chrono::seconds(2));

  std::thread attacker([&] { RunAttack(GetParam().attack, port); });
  ChildProcess carol;
  bool carolStarted = false;
  long rssKb = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(kAttackSeconds + 2)) {
    // Reading their output keeps the server and the clients from blocking on it.
    for (ChildProcess* p : {&server, &alice, &bob, &carol})
      if (p != &carol || carolStarted)
        while (!p->ReadErrLine(0).empty()) {
        }
    rssKb = std::max(rssKb, RssKb(server.Pid()));
    if (!carolStarted && std::chrono::steady_clock::now() - start > std::chrono::seconds(kAttackSeconds / 2)) {
      carolStarted =
          carol.Start({jampeers::kCli, "--server", address, "--anonymous", "carol", "--intervals", "3"}, true);
      ASSERT_TRUE(carolStarted);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  attacker.join();
  EXPECT_EQ(carol.Wait(20000), 0) << carol.Log();
  EXPECT_EQ(alice.Wait(20000), 0) << alice.Log();
  EXPECT_EQ(bob.Wait(20000), 0) << bob.Log();
  while (!server.ReadErrLine(100).empty()) {
  }
  EXPECT_NE(server.Log().find("logged in as carol"), std::string::npos);
  EXPECT_LT(rssKb, 64 * 1024);
  EXPECT_LT(server.Log().size(), 2u << 20);
  for (const char* who : {"alice@anon", "bob@anon"}) EXPECT_EQ(DropReason(server.Log(), who), "") << who;
  server.Stop();

  ExpectHeard(ClipGuids(aliceDir, "local"), ClipGuids(bobDir, "user", "alice@anon"), "alice heard by bob");
  ExpectHeard(ClipGuids(bobDir, "local"), ClipGuids(aliceDir, "user", "bob@anon"), "bob heard by alice");
  // Bob's recording holds alice's intervals as he heard them.
  const std::string session = SessionOf(bobDir);
  for (const std::string& guid : ClipGuids(bobDir, "user", "alice@anon")) {
    const std::string file = session + "/" + guid.substr(0, 1) + "/" + guid + ".OGG";
    std::string why;
    const ac::Wav wav = ac::OggdecToWav(file, &why);
    ASSERT_TRUE(wav.ok) << file << ": " << why;
    EXPECT_EQ(ac::DominantFrequency(wav.samples[0], wav.rate), 440) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Attacks, JamUnderAttack,
                         ::testing::Values(Case{"ChannelInfoStorm", Attack::kChannelInfoStorm},
                                           Case{"RelayBurst", Attack::kRelayBurst},
                                           Case{"ChatFlood", Attack::kChatFlood},
                                           Case{"IdleUsersWithAllChannels", Attack::kIdleUsersWithAllChannels},
                                           Case{"FreshIntervalNames", Attack::kFreshIntervalNames},
                                           Case{"TopicFlood", Attack::kTopicFlood},
                                           Case{"ReconnectLoop", Attack::kReconnectLoop},
                                           Case{"RepeatedIntervalName", Attack::kRepeatedIntervalName}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
