// The engine's one host resolver: it outlives connections, so a reconnect is
// answered from its cache, and nothing waits for a look-up in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "engine/intervalclient.h"
#include "net/netconnection.h"
#include "net/tcpconnection.h"
#include "support/heldlookup.h"
#include "support/loopback.h"

namespace enginetest {
namespace {

using testsupport::HeldLookups;
using testsupport::LookupWatchdog;
using testsupport::PumpUntil;

TEST(EngineResolver, DisconnectDuringALookUpReturnsAndTheReconnectIsAnsweredFromTheCache) {
  HeldLookups held;
  testsupport::LoopbackListener listener;
  // Names under .invalid never resolve in public DNS, so the answer has to come from the held
  // look-up. The port is the listener's own, which lets the reconnect below really connect.
  const std::string address = "jam.invalid:" + std::to_string(listener.Port());
  engine::IntervalClient client;
  client.Connect(address.c_str(), "alice", "");
  ASSERT_TRUE(PumpUntil([&] { client.Run(); }, [] { return HeldLookups::Started().load() == 1; }));
  {
    std::atomic<bool> returned{false};
    LookupWatchdog watchdog(returned);
    client.Disconnect();
    // Set as soon as Disconnect is back. The inner scope ends the watchdog before the flag it was
    // given.
    returned = true;
    EXPECT_FALSE(watchdog.Fired()) << "Disconnect waited for the look-up in progress";
  }
  EXPECT_EQ(client.GetNet(), nullptr);
  // Nothing is pumped here, the test just waits. The first look-up must have returned before the
  // second Connect, or there would be no cached answer to find.
  ASSERT_TRUE(PumpUntil([] {}, [] { return HeldLookups::Returned().load() == 1; }));

  client.Connect(address.c_str(), "alice", "");
  ASSERT_TRUE(PumpUntil([&] { client.Run(); },
                        [&] {
                          // Disconnect left GetNet() null, so it is tested before the connection
                          // behind it is read.
                          return client.GetNet() &&
                                 client.GetNet()->GetConnection()->GetState() == net::TcpConnection::kConnected;
                        }));
  EXPECT_GE(listener.Accept(), 0);
  // The count runs over both connects: the first look-up made it 1, and a second one would make it
  // 2.
  EXPECT_EQ(HeldLookups::Started().load(), 1) << "the reconnect looked the name up again";
}

TEST(EngineResolver, DestroyingTheEngineDuringALookUpReturns) {
  HeldLookups held;
  // Held by pointer so that reset() can destroy the engine at a chosen moment, while the look-up
  // is still held.
  auto client = std::make_unique<engine::IntervalClient>();
  client->Connect("other.invalid", "bob", "");
  ASSERT_TRUE(PumpUntil([&] { client->Run(); }, [] { return HeldLookups::Started().load() == 1; }));
  std::atomic<bool> destroyed{false};
  LookupWatchdog watchdog(destroyed);
  client.reset();
  destroyed = true;
  EXPECT_FALSE(watchdog.Fired()) << "the engine's destruction waited for the look-up in progress";
  // The worker, let go only now, still has its cache to write to.
  EXPECT_TRUE(PumpUntil([] {}, [] { return HeldLookups::Returned().load() == 1; }));
}

}  // namespace
}  // namespace enginetest
