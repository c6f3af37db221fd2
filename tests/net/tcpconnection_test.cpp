/*
 * Drives TcpConnection against a loopback listener, and HostResolver both through connections and
 * on its own. A connection moves on only while its owner calls Run, so the tests open it, pump Run
 * until the state settles, and then check the state, the error text or the bytes at the peer. The
 * resolver does its look-ups on a worker thread and is polled: Lookup is repeated until it stops
 * reporting a pending name. The last two tests hold those look-ups back, which fixes the order of
 * worker and owner.
 */
#include "net/tcpconnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/hostresolver.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "support/heldlookup.h"
#include "support/loopback.h"

using namespace net;
using Bytes = std::vector<unsigned char>;

namespace {

// A true result says only that the connection has left kResolving and kConnecting. It may equally
// have ended in kError, as OpenFailures needs, so callers check the state themselves.
bool RunUntilSettled(TcpConnection& c) {
  return testsupport::PumpUntil([&] { c.Run(); },
                                [&] { return c.GetState() != TcpConnection::kResolving && c.GetState() != TcpConnection::kConnecting; },
                                20000);
}

Bytes Pattern(int n, int seed) {
  Bytes b(static_cast<size_t>(n));
  // The values repeat every 251 bytes, which does not divide 65536, so data displaced by a whole
  // ring length compares unequal. With seed 1, bytes 0, 1 and 36 are 1, 8 and 253 % 251 = 2.
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<unsigned char>((i * 7 + seed) % 251);
  return b;
}

}  // namespace

TEST(TcpConnection, DottedAddressNeedsNoResolver) {
  testsupport::LoopbackListener listener;
  TcpConnection c(TcpConnection::kNoResolver, 65536, 65536);
  c.Open("127.0.0.1", listener.Port());
  // Open only records the request: even an address that needs no look-up stays in kResolving until
  // the first Run.
  EXPECT_EQ(c.GetState(), TcpConnection::kResolving);
  c.Run();
  // A loopback connect may finish within the same Run or still be in progress, so both states are
  // accepted.
  EXPECT_TRUE(c.GetState() == TcpConnection::kConnecting || c.GetState() == TcpConnection::kConnected) << c.GetState();
  ASSERT_TRUE(RunUntilSettled(c));
  EXPECT_EQ(c.GetState(), TcpConnection::kConnected);
  EXPECT_GE(listener.Accept(), 0);
}

TEST(TcpConnection, OpenFailures) {
  struct Case {
    const char* host;
    TcpConnection::ResolverChoice resolver;
    bool refusedPort;
    const char* error;
  } cases[] = {
      {"", TcpConnection::kOwnResolver, false, "empty hostname"},
      {"localhost", TcpConnection::kNoResolver, false, "resolving hostname"},
      {"127.0.0.1", TcpConnection::kNoResolver, true, "connecting to host"},
  };
  for (const Case& c : cases) {
    TcpConnection conn(c.resolver, 65536, 65536);
    // Port 2049 plays no part in the first two cases, which fail before there is an address to
    // connect to. The third has a usable address, so its failure must come from the connect step.
    conn.Open(c.host, c.refusedPort ? testsupport::UnusedPort() : 2049);
    ASSERT_TRUE(RunUntilSettled(conn)) << c.host;
    EXPECT_EQ(conn.GetState(), TcpConnection::kError) << c.host;
    EXPECT_STREQ(conn.GetErrorText(), c.error) << c.host;
  }
}

TEST(TcpConnection, HostNameIsLookedUpOnceThenAnsweredFromTheCache) {
  testsupport::LoopbackListener listener;
  // Both connections are given this resolver's address, so it is declared before them and
  // destroyed after them.
  HostResolver resolver(64);
  TcpConnection first(TcpConnection::kGivenResolver, 65536, 65536, &resolver);
  first.Open("localhost", listener.Port());
  first.Run();
  EXPECT_EQ(first.GetState(), TcpConnection::kResolving);  // the worker has only been started
  ASSERT_TRUE(RunUntilSettled(first));
  EXPECT_EQ(first.GetState(), TcpConnection::kConnected);

  TcpConnection second(TcpConnection::kGivenResolver, 65536, 65536, &resolver);
  second.Open("LocalHost", listener.Port());
  second.Run();
  // One Run took the first connection no further than kResolving. Getting past that state in one
  // Run here means the answer was already in the cache, under a name that differs only in case.
  EXPECT_NE(second.GetState(), TcpConnection::kResolving);
  EXPECT_NE(second.GetState(), TcpConnection::kError);
}

TEST(TcpConnection, UnresolvableNameIsCachedAsFailed) {
  HostResolver resolver(64);
  TcpConnection c(TcpConnection::kGivenResolver, 65536, 65536, &resolver);
  // The .invalid top-level domain is reserved and never resolves, so the failure does not depend
  // on the network.
  c.Open("no-such-host.invalid", 2049);
  ASSERT_TRUE(RunUntilSettled(c));
  EXPECT_EQ(c.GetState(), TcpConnection::kError);
  EXPECT_STREQ(c.GetErrorText(), "resolving hostname");
  // The same object is opened again after its error. A single Run without pumping must be enough
  // to fail, because the failed look-up is remembered, again regardless of case.
  c.Open("NO-SUCH-HOST.invalid", 2049);
  c.Run();
  EXPECT_EQ(c.GetState(), TcpConnection::kError);
  EXPECT_STREQ(c.GetErrorText(), "resolving hostname");
}

TEST(TcpConnection, WriteIsAllOrNothing) {
  TcpConnection c(TcpConnection::kNoResolver, 100, 100);
  // One byte more than the send ring holds. The write is refused whole, and the unchanged
  // SendSpace of 100 shows that no part of it was kept.
  const Bytes data = Pattern(101, 0);
  EXPECT_EQ(c.Write(data.data(), 101), -1);
  EXPECT_EQ(c.SendSpace(), 100);
  // All 100 bytes are usable: no slot is given up to tell a full ring from an empty one. Writing
  // works before Open too, since it only fills the ring.
  EXPECT_EQ(c.Write(data.data(), 100), 0);
  EXPECT_EQ(c.SendSpace(), 0);
  EXPECT_EQ(c.Write(data.data(), 1), -1);
}

// Bytes cross the ends of both 65536-byte rings in order, including a write
// that ends exactly at the end of the send ring.
TEST(TcpConnection, RingsWrapAtTheirEnd) {
  testsupport::LoopbackListener listener;
  TcpConnection c(TcpConnection::kNoResolver, 65536, 65536);
  c.Open("127.0.0.1", listener.Port());
  ASSERT_TRUE(RunUntilSettled(c));
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  const Bytes a = Pattern(60000, 1), b = Pattern(5536, 2), d = Pattern(3000, 3);
  ASSERT_EQ(c.Write(a.data(), 60000), 0);
  // The ring has to drain first. With 60000 bytes still held, only 5536 would be free, so b would
  // fit but d would then be refused.
  testsupport::PumpUntil([&] { c.Run(); }, [&] { return c.SendSpace() == 65536; });
  ASSERT_EQ(c.Write(b.data(), 5536), 0);  // ends at offset 65536
  ASSERT_EQ(c.Write(d.data(), 3000), 0);  // starts again at offset 0
  testsupport::PumpUntil([&] { c.Run(); }, [&] { return c.SendSpace() == 65536; });
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), d.begin(), d.end());
  EXPECT_EQ(testsupport::RecvExactly(peer, expected.size()), expected);

  // The receive side: 100000 bytes read out in uneven pieces.
  const Bytes in = Pattern(100000, 4);
  // The peer sends from its own thread because its send can block once the socket buffers are
  // full, and only the Run and Read calls below empty them.
  std::thread sender([&] { testsupport::SendAll(peer, in); });
  Bytes got;
  unsigned char piece[7777];
  testsupport::PumpUntil(
      [&] {
        c.Run();
        // Peek without a destination just counts, and a request far above the ring size is cut
        // down to what is there.
        EXPECT_EQ(c.Peek(nullptr, 1 << 30), c.Available());
        // 65536 is no multiple of 7777, so full-sized reads do not line up with the end of the
        // ring and some have to be joined from both sides of it.
        const int n = c.Read(piece, sizeof piece);
        got.insert(got.end(), piece, piece + n);
      },
      [&] { return got.size() >= in.size(); }, 20000);
  sender.join();
  EXPECT_EQ(got, in);
  testsupport::ClosePeer(peer);
}

TEST(TcpConnection, GracefulCloseSendsHeldBytesThenCloses) {
  testsupport::LoopbackListener listener;
  TcpConnection c(TcpConnection::kNoResolver, 65536, 65536);
  c.Open("127.0.0.1", listener.Port());
  ASSERT_TRUE(RunUntilSettled(c));
  const int peer = listener.Accept();
  const Bytes data = Pattern(50000, 5);
  ASSERT_EQ(c.Write(data.data(), 50000), 0);
  c.Close(false);
  EXPECT_EQ(c.GetState(), TcpConnection::kClosing);  // nothing was flushed by Close itself
  testsupport::PumpUntil([&] { c.Run(); }, [&] { return c.GetState() == TcpConnection::kClosed; });
  EXPECT_EQ(c.GetState(), TcpConnection::kClosed);
  // The peer reads only after the connection has reached kClosed, so closing must not discard
  // bytes already handed to the socket.
  EXPECT_EQ(testsupport::RecvExactly(peer, data.size()), data);
  testsupport::ClosePeer(peer);
}

TEST(TcpConnection, CloseWhileConnectingIsImmediate) {
  HostResolver resolver(64);
  TcpConnection c(TcpConnection::kGivenResolver, 1024, 1024, &resolver);
  c.Open("localhost", 2049);
  // There was no Run since Open and nothing is waiting to be sent, so Close skips kClosing.
  c.Close(false);
  EXPECT_EQ(c.GetState(), TcpConnection::kClosed);
  EXPECT_STREQ(c.GetHostName(), "");
}

// Runs in the ThreadSanitizer build: the worker thread and the owner share
// the cache without a lock.
TEST(HostResolver, FullOfPendingLookupsRefusesNewNames) {
  // Declared outside the block so that it outlives the resolver and its worker's look-ups.
  testsupport::HeldLookups held;
  {
    HostResolver resolver(64);
    uint32_t address = 0;
    for (int i = 0; i < 64; ++i) {
      const std::string name = "host" + std::to_string(i);
      // Lookup returns 1 while a name is pending, 0 once the address is filled in and -1 when
      // there is no room. These 64 names take every entry, and none can finish while held.
      ASSERT_EQ(resolver.Lookup(name.c_str(), &address), 1) << name;
    }
    EXPECT_EQ(resolver.Lookup("one-more", &address), -1);
    EXPECT_EQ(resolver.Lookup("HOST5", &address), 1);  // known, still pending
    testsupport::HeldLookups::Release() = true;
    ASSERT_TRUE(testsupport::PumpUntil([] {}, [&] { return resolver.Lookup("host63", &address) == 0; }));
    EXPECT_EQ(address, 0x0100007Fu);
    for (int i = 0; i < 64; ++i) {
      const std::string name = "host" + std::to_string(i);
      ASSERT_TRUE(testsupport::PumpUntil([] {}, [&] { return resolver.Lookup(name.c_str(), &address) == 0; })) << name;
    }
    // Every entry is done now: the oldest one makes room.
    EXPECT_EQ(resolver.Lookup("one-more", &address), 1);
    ASSERT_TRUE(testsupport::PumpUntil([] {}, [&] { return resolver.Lookup("one-more", &address) == 0; }));
    EXPECT_EQ(resolver.Lookup("127.0.0.1", &address), 0);
    EXPECT_EQ(address, 0x0100007Fu);
  }
  // The 64 host names and "one-more" each needed a look-up of their own.
  EXPECT_GE(testsupport::HeldLookups::Started().load(), 65);
}

// The worker is inside a look-up when the resolver goes: the destructor does
// not wait for it, and the worker, once let go, finishes without touching
// freed memory (the sanitizer builds watch that) and starts no other look-up.
TEST(HostResolver, DestroyedWhileItsWorkerRunsReturnsAtOnce) {
  using testsupport::HeldLookups;
  HeldLookups held;
  std::atomic<bool> destroyed{false};
  auto resolver = std::make_unique<HostResolver>(4);
  uint32_t address = 0;
  EXPECT_EQ(resolver->Lookup("a", &address), 1);
  // A second name is queued so that the worker has something it could wrongly go on to after the
  // first.
  EXPECT_EQ(resolver->Lookup("b", &address), 1);
  ASSERT_TRUE(testsupport::PumpUntil([] {}, [] { return HeldLookups::Started().load() > 0; }));
  testsupport::LookupWatchdog watchdog(destroyed);
  resolver.reset();
  destroyed = true;
  EXPECT_FALSE(watchdog.Fired()) << "the destructor waited for the look-up in progress";
  EXPECT_TRUE(testsupport::PumpUntil([] {}, [] { return HeldLookups::Returned().load() == 1; }));
  // Gives a worker that wrongly carried on the time to start "b", which would raise the count to
  // 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(HeldLookups::Started().load(), 1) << "the worker went on after its resolver was gone";
}
