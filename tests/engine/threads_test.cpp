// The engine's threads meeting: the resolver's worker during a connect by
// name, and the audio thread mixing while the GUI thread adds and removes
// users and channels.

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/socket.h"
#include "session.h"
#include "support/intervalclientpeer.h"

namespace enginetest {
namespace {

using engine::IntervalClientTestPeer;

std::atomic<int> g_lookups{0};

uint32_t LookupJamTest(const char* name) {
  g_lookups.fetch_add(1);
  return std::strcmp(name, "jam.test") == 0 ? platform::ParseDottedIPv4("127.0.0.1") : platform::kNoAddress;
}

class ResolverTest : public SessionTest {
 protected:
  void SetUp() override { platform::SetHostLookupForTest(&LookupJamTest); }
  void TearDown() override { platform::SetHostLookupForTest(nullptr); }
};

TEST_F(ResolverTest, ConnectByNameLogsIn) {
  m_client.Connect(("jam.test:" + std::to_string(m_peer.Port())).c_str(), "alice", "secret");
  ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_peer.Connected(); }));
  EXPECT_GE(g_lookups.load(), 1);
  MessagePtr auth = Challenge();
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->GetType(), net::kClientAuthUser);
  m_peer.Send(net::ServerAuthReply::Build(1, "alice"));
  EXPECT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_client.GetStatus() == 0; }));
}

TEST_F(ResolverTest, NameThatDoesNotResolveCannotConnect) {
  m_client.Connect("nowhere.test", "alice", "");
  ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return IntervalClientTestPeer::State(m_client) != 0; }));
  EXPECT_EQ(IntervalClientTestPeer::State(m_client), 1000);
  EXPECT_EQ(m_client.GetStatus(), -1);
}

// The audio thread plays blocks while the GUI thread reshapes
// the session under it: remote users with three channels each arrive,
// are renamed, soloed and leave; local channels are added, soloed and
// deleted. Every local channel monitors input 0 (0.125) at unit gain and no
// remote interval plays, so every output sample is 0.125 times the number
// of local channels heard at that moment: any other value means the audio
// thread saw a list or a setting half made.
TEST_F(SessionTest, AudioThreadMixesWhileUsersAndChannelsComeAndGo) {
  LogIn();
  Deliver(net::ServerConfigChange::Build(240, 1));  // the clock runs: boundaries, upload queues
  m_client.m_metronomeVolume = 0.0f;
  std::atomic<long> strays{0};
  std::atomic<float> last{-1.0f};
  AudioThread audio(m_client, 64, 0.125f, [&](const float* left, const float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
      const float heard = left[i] / 0.125f;
      if (heard != std::floor(heard) || heard < 0 || heard > 4 || right[i] != left[i]) strays.fetch_add(1);
    }
    last.store(left[frames - 1]);
  });
  // Lets the audio thread play some blocks against what was just changed.
  auto overlap = [&] {
    const long seen = audio.Blocks();
    ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return audio.Blocks() > seen + 20; }, 100000));
  };

  const char* names[] = {"bob", "carol", "dave"};
  for (int round = 0; round < 20; ++round) {
    for (int id = 0; id < 4; ++id) {
      m_client.SetLocalChannelInfo(id, "local", true, 0, false, 0, true, round % 2 == 0);
      m_client.SetLocalChannelMonitoring(id, true, 1.0f, true, 0.0f, true, id == 3, false, false);
    }
    net::ServerUserInfoChange::Builder add;
    for (const char* name : names)
      for (int c = 0; c < 3; ++c) add.Add(1, c, 0, 0, 0, name, round % 2 ? "renamed channel" : "ch");
    Deliver(add.Take());
    EXPECT_EQ(m_client.GetRemoteUserCount(), 3);
    overlap();
    m_client.SetRemoteChannelInfo(1, 1, true, false, true, 0.5f, true, 0.25f, true, true, true, true);
    m_client.SetLocalChannelMonitoring(2, false, 0, false, 0, false, false, true, true);
    overlap();
    // Every other round carol leaves with her channel still soloed.
    if (round % 2 == 0) m_client.SetRemoteChannelInfo(1, 1, false, false, false, 0, false, 0, false, false, true, false);
    m_client.DeleteLocalChannel(1);
    overlap();
    net::ServerUserInfoChange::Builder remove;
    for (const char* name : names)
      for (int c = 0; c < 3; ++c) remove.Add(0, c, 0, 0, 0, name, "");
    Deliver(remove.Take());
    EXPECT_EQ(m_client.GetRemoteUserCount(), 0);
    m_client.SetLocalChannelMonitoring(2, false, 0, false, 0, false, false, true, false);
    m_client.DeleteLocalChannel(3);
    TrafficUntilFence();
    overlap();
  }
  audio.Stop();
  EXPECT_EQ(strays.load(), 0);
  // Channels 0 and 2 are left, neither soloed nor muted, and no remote solo
  // outlived its user: both are heard.
  EXPECT_EQ(last.load(), 0.25f);
  EXPECT_EQ(m_client.EnumLocalChannels(0), 0);
  EXPECT_EQ(m_client.EnumLocalChannels(1), 2);
  EXPECT_EQ(m_client.EnumLocalChannels(2), -1);
}

}  // namespace
}  // namespace enginetest
