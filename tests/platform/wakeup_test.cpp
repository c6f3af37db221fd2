// The wait between the headless client's pumps: what ends it, and that what
// ended it is taken back. Every wait is given far longer than a test lasts,
// so one that misses its cause shows as a time-out.
#include "platform/wakeup.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/socket.h"
#include "support/loopback.h"

namespace {

constexpr int kLongWaitMs = 30000;

TEST(WakeUp, ANotifyEndsTheWaitOnceEvenWhenItCameFirst) {
  platform::WakeUp wake;
  wake.Notify();
  wake.Notify();
  EXPECT_EQ(wake.Wait(platform::kInvalidSocket, false, false, kLongWaitMs), platform::WakeUp::kWoken);
  EXPECT_EQ(wake.Wait(platform::kInvalidSocket, false, false, 0), platform::WakeUp::kTimedOut);
  std::thread other([&wake] { wake.Notify(); });
  EXPECT_EQ(wake.Wait(platform::kInvalidSocket, false, false, kLongWaitMs), platform::WakeUp::kWoken);
  other.join();
}

TEST(WakeUp, TheSocketEndsTheWaitWhenItIsReadyForWhatIsWanted) {
  testsupport::LoopbackListener listener;
  const auto connectTo = [](uint16_t port) {
    const int sock = platform::SocketCreateTcp();
    platform::SocketConnect(sock, platform::ParseDottedIPv4("127.0.0.1"), port);
    return sock;
  };
  const int client = connectTo(listener.Port());
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  platform::WakeUp wake;
  // Connected, nothing sent yet: writable, not readable.
  EXPECT_EQ(wake.Wait(client, false, true, kLongWaitMs), platform::WakeUp::kSocketReady);
  EXPECT_EQ(wake.Wait(client, true, false, 0), platform::WakeUp::kTimedOut);
  ASSERT_TRUE(testsupport::SendAll(peer, "x", 1));
  EXPECT_EQ(wake.Wait(client, true, false, kLongWaitMs), platform::WakeUp::kSocketReady);
  // A connect refused is ready too, so that its failure is seen at once.
  const int refused = connectTo(testsupport::UnusedPort());
  EXPECT_EQ(wake.Wait(refused, false, true, kLongWaitMs), platform::WakeUp::kSocketReady);
  for (int sock : {client, peer, refused}) platform::SocketShutdownClose(sock);
}

}  // namespace
