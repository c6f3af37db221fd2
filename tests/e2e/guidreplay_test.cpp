// A peer that re-announces intervals it heard, under their own names and with
// junk behind them, must not change what anybody else recorded. The server on
// loopback, one zarvel-cli playing 440 Hz, two recording listeners (550 Hz and
// 660 Hz) and the hostile peer, scripted in this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "net/messages.h"
#include "support/process.h"
#include "support/scriptedclient.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ScriptedClient;

namespace {

const std::string kBin = ZARVEL_BINARY_DIR;

struct Heard {
  std::string user;
  bool complete = false;
};

// The tone each player sends, by the name it chose (the server may add to it).
int ToneOf(const std::string& user) {
  static const std::map<std::string, int> tones = {{"alice", 440}, {"lis1", 550}, {"lis2", 660}};
  for (const auto& [name, hz] : tones)
    if (user.compare(0, name.size(), name) == 0) return hz;
  return 0;
}

}  // namespace

TEST(GuidReplay, ReannouncedIntervalsLeaveEveryRecordingIntact) {
  ac::ScratchDir scratch;
  ChildProcess server;
  const std::string address = jampeers::StartServer(server, {"--keepalive", "20"});  // mallory may stop reading once done
  ASSERT_FALSE(address.empty()) << server.Log();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));

  ScriptedClient mallory;
  ASSERT_TRUE(mallory.Connect(static_cast<uint16_t>(port)));
  ASSERT_EQ(mallory.Login("anonymous:mallory", "").result, 1);
  {
    net::ClientSetChannelInfo::Builder b(4);
    b.Add("noise", 0, 0, 0);
    mallory.Send(b.Take());
  }

  struct Listener {
    std::string name, dir;
    ChildProcess process;
  } listeners[2] = {{"lis1", scratch.File("lis1"), {}}, {"lis2", scratch.File("lis2"), {}}};
  for (Listener& l : listeners) {
    fs::create_directories(l.dir);
    ASSERT_TRUE(l.process.Start({kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", l.name, "--channel",
                                 "tone:" + std::to_string(ToneOf(l.name)), "--record", l.dir, "--write-log", "--intervals", "10"},
                                true));
  }
  ChildProcess alice;
  ASSERT_TRUE(alice.Start({kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", "alice", "--channel", "tone:440",
                           "--intervals", "8"},
                          true));

  // Mallory listens to everybody, notes each interval's sender and whether it
  // came whole, and replays alice's second and third once a fourth has come
  // (the first may have begun before everyone had subscribed).
  std::map<std::string, Heard> heard;
  std::vector<net::ChannelGuid> aliceDone;
  bool replayed = false;
  int64_t lastKeepalive = 0;
  const int64_t end = platform::MonotonicMicros() + 40000000;
  while (platform::MonotonicMicros() < end && !replayed) {
    if (platform::MonotonicMicros() - lastKeepalive > 1000000) {
      mallory.Send(net::BuildKeepalive());
      lastKeepalive = platform::MonotonicMicros();
    }
    if (net::MessageRef m = mallory.WaitFor(net::kServerUserInfoChange, 0)) {
      net::ServerUserInfoChange info;
      net::UserInfoItem item;
      if (info.Parse(m.get()) == 0)
        for (int at = 0; (at = info.ReadItem(at, &item)) != 0;) {
          net::ClientSetUsermask::Builder b;
          b.Add(item.userName, 0xFFFFFFFFu);
          mallory.Send(b.Take());
        }
    }
    // A begin always comes before its chunks; those in the inbox are taken first.
    auto takeBegins = [&] {
      while (net::MessageRef m = mallory.WaitFor(net::kServerIntervalBegin, 0)) {
        net::ServerIntervalBegin b;
        if (b.Parse(m.get()) == 0 && !b.guid.IsZero() && b.format) heard[b.guid.ToText()].user = b.userName;
      }
    };
    takeBegins();
    while (net::MessageRef m = mallory.WaitFor(net::kServerIntervalWrite, 20)) {
      takeBegins();
      net::ServerIntervalWrite w;
      if (w.Parse(m.get()) != 0 || !(w.flags & 1)) continue;
      Heard& h = heard[w.guid.ToText()];
      h.complete = true;
      if (ToneOf(h.user) == 440) aliceDone.push_back(w.guid);
    }
    if (aliceDone.size() >= 4) {
      std::vector<unsigned char> junk(6000);
      for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>(i * 7919 >> 3);
      for (int k = 1; k <= 2; ++k) {
        mallory.Send(net::ClientIntervalBegin::Build(aliceDone[k], 0, net::kFormatOggVorbis, 0));
        mallory.Send(net::ClientIntervalWrite::Build(aliceDone[k], 0, junk.data(), 3000));
        mallory.Send(net::ClientIntervalWrite::Build(aliceDone[k], 1, junk.data() + 3000, 3000));
      }
      replayed = true;
    }
  }
  ASSERT_TRUE(replayed) << "alice was never heard whole four times\n" << alice.Log();
  for (Listener& l : listeners) EXPECT_EQ(l.process.Wait(30000), 0) << l.name << ":\n" << l.process.Log();
  alice.Wait(30000);
  server.Stop();

  for (const Listener& l : listeners) {
    SCOPED_TRACE(l.name);
    std::vector<fs::path> sessions;
    for (const auto& e : fs::directory_iterator(l.dir))
      if (e.is_directory()) sessions.push_back(e.path());
    ASSERT_EQ(sessions.size(), 1u);
    int checked = 0;
    for (const auto& [guid, h] : heard) {
      const std::string file = sessions[0].string() + "/" + guid.substr(0, 1) + "/" + guid + ".OGG";
      const bool replayedGuid = guid == aliceDone[1].ToText() || guid == aliceDone[2].ToText();
      if (!h.complete || (!replayedGuid && !fs::exists(file))) continue;
      std::string why;
      const ac::Wav wav = ac::OggdecToWav(file, &why);
      ASSERT_TRUE(wav.ok) << file << " (" << h.user << (replayedGuid ? ", replayed" : "") << "): " << why;
      EXPECT_EQ(ac::DominantFrequency(wav.samples[0], wav.rate), ToneOf(h.user)) << file;
      ++checked;
    }
    EXPECT_GE(checked, 6) << "too few intervals to tell";
  }
}
