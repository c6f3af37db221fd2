// The engine's threads meeting: the resolver's worker during a connect by
// name, and an audio-side reader walking the remote list under m_remoteLock
// while the run entry adds and removes users.
#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/socket.h"
#include "session.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {
namespace {

std::atomic<int> g_lookups{0};

uint32_t LookupJamTest(const char* name) {
  g_lookups.fetch_add(1);
  return std::strcmp(name, "jam.test") == 0 ? htonl(INADDR_LOOPBACK) : platform::kNoAddress;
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

TEST_F(SessionTest, ReaderUnderRemoteLockWhileUsersComeAndGo) {
  LogIn();
  std::atomic<bool> stop{false};
  std::atomic<long> walks{0};
  // What the audio thread does each block: walk the list under the lock,
  // read masks, slots and settings.
  std::thread reader([&] {
    while (!stop.load()) {
      float sum = 0;
      {
        platform::LockGuard lock(IntervalClientTestPeer::RemoteLock(m_client));
        for (engine::RemoteUser* user : IntervalClientTestPeer::RemoteUsers(m_client)) {
          const uint32_t audible = user->m_presentMask & user->m_subscribedMask &
                                   ~user->m_muteMask.load(std::memory_order_relaxed);
          for (int c = 0; c < engine::kMaxRemoteChannels; ++c) {
            if (!(audible & (1u << c))) continue;
            sum += user->m_channels[c].m_volume.load(std::memory_order_relaxed);
            if (user->m_channels[c].m_playing) sum += 1;
          }
        }
      }
      sum += IntervalClientTestPeer::SoloActive(m_client).load(std::memory_order_relaxed);
      sum += m_client.m_masterVolume.load(std::memory_order_relaxed);
      if (sum >= 0) walks.fetch_add(1);
    }
  });

  const char* names[] = {"bob", "carol", "dave"};
  for (int round = 0; round < 30; ++round) {
    net::ServerUserInfoChange::Builder add;
    for (const char* name : names)
      for (int c = 0; c < 3; ++c) add.Add(1, c, 0, 0, 0, name, "ch");
    Deliver(add.Take());
    EXPECT_EQ(m_client.GetRemoteUserCount(), 3);
    m_client.SetRemoteChannelInfo(1, 1, true, false, true, 0.5f, true, 0.25f, true, true, true, true);
    m_client.m_masterVolume.store(0.1f * round, std::memory_order_relaxed);
    net::ServerUserInfoChange::Builder remove;
    for (const char* name : names)
      for (int c = 0; c < 3; ++c) remove.Add(0, c, 0, 0, 0, name, "");
    Deliver(remove.Take());
    EXPECT_EQ(m_client.GetRemoteUserCount(), 0);
    TrafficUntilFence();
  }
  stop.store(true);
  reader.join();
  EXPECT_GT(walks.load(), 0);
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(m_client).load() & 1, 0);
}

}  // namespace
}  // namespace enginetest
