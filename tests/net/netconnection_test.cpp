/*
 * Drives a NetConnection against a real loopback socket and checks the bytes on the wire, the
 * messages delivered and the status it ends with. Frames pushed into the peer come out of repeated
 * Run calls as messages, and messages given to Send wait in a queue until Run writes them for the
 * peer to read back. Idle times follow a fake clock moved by hand, while waiting for the socket
 * takes real time. Status 0 is a live connection, 1 an orderly close, -1 a bad frame, -2 a full
 * queue and -3 a silent peer.
 */
#include "net/netconnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net/messages.h"
#include "net/tcpconnection.h"
#include "platform/clock.h"
#include "support/fakeclock.h"
#include "support/loopback.h"

using namespace net;
using testsupport::FakeClock;
using Bytes = std::vector<unsigned char>;

namespace {

// Builds the wire form: one type byte, the payload length as four bytes with the lowest first,
// then the payload. A length of 16008 (0x3E88) is written as 88 3E 00 00.
Bytes Frame(int type, const Bytes& payload) {
  Bytes f = {static_cast<unsigned char>(type)};
  const uint32_t n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<unsigned char>(n >> (8 * i)));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// A NetConnection connected to a real peer socket on 127.0.0.1, on a clock
// the test moves by hand.
class NetConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the connection exists, so its timers start from a known time.
    FakeClock::Set(FakeClock::kStart);
    auto* tcp = new TcpConnection(TcpConnection::kNoResolver, 65536, 65536);
    tcp->Open("127.0.0.1", m_listener.Port());
    // The NetConnection owns tcp from here on: TearDown deletes only m_net, and m_tcp is just a
    // borrowed pointer for looking at the state.
    m_net = new NetConnection(tcp);
    m_tcp = tcp;
    ASSERT_TRUE(testsupport::PumpUntil([&] { tcp->Run(); }, [&] { return tcp->GetState() == TcpConnection::kConnected; }));
    m_peer = m_listener.Accept();
    ASSERT_GE(m_peer, 0);
  }
  // Several tests call this and then SetUp between their cases to get a fresh connection, so the
  // pair must stay repeatable within one test.
  void TearDown() override {
    delete m_net;
    if (m_peer >= 0) testsupport::ClosePeer(m_peer);
  }

  // Runs until a message arrives or the status turns nonzero.
  MessageRef NextMessage() {
    NetMessage* got = nullptr;
    // Pumping stops at the first message, so none is overwritten and lost. If time runs out or the
    // connection fails, the result is an empty reference.
    testsupport::PumpUntil([&] { got = m_net->Run(); }, [&] { return got != nullptr || m_net->GetStatus() != 0; }, 2000);
    return MessageRef(got);
  }
  // A few runs that must deliver nothing.
  bool NothingArrives(int runs = 30) {
    for (int i = 0; i < runs; ++i) {
      MessageRef m(m_net->Run());
      if (m) return false;
      // Gives bytes on their way through the loopback time to arrive, so that an unwanted message
      // would be seen.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  FakeClock m_clock;
  testsupport::LoopbackListener m_listener;
  NetConnection* m_net = nullptr;
  TcpConnection* m_tcp = nullptr;
  int m_peer = -1;
};

}  // namespace

TEST_F(NetConnectionTest, FrameLimits) {
  struct Case {
    const char* what;
    Bytes frame;
    int status;  // expected status after it arrives; 0 = delivered
  } cases[] = {
      {"largest payload", Frame(0xC0, Bytes(16384, 'x')), 0},
      {"one byte too many", Frame(0xC0, Bytes(16385, 'x')), -1},
      {"type 0xFF", Frame(0xFF, {}), -1},
      {"negative length", {0x02, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed connection stays failed, so each case needs a new one.
    TearDown();
    SetUp();
    ASSERT_TRUE(testsupport::SendAll(m_peer, c.frame));
    MessageRef m = NextMessage();
    EXPECT_EQ(m_net->GetStatus(), c.status);
    if (c.status == 0) {
      ASSERT_TRUE(m);
      // The header takes 5 bytes of the frame; the rest is the payload.
      EXPECT_EQ(m->GetSize(), static_cast<int>(c.frame.size()) - 5);
    } else {
      EXPECT_FALSE(m);
      EXPECT_EQ(m_net->Run(), nullptr);  // a failed connection does nothing more
    }
  }
}

TEST_F(NetConnectionTest, SplitHeaderAndFramesThatArriveTogether) {
  const Bytes keepalive = Frame(0xFD, {});
  // Three of the five header bytes: the type and half of the length. The connection has to keep
  // them over many runs until the other two arrive.
  ASSERT_TRUE(testsupport::SendAll(m_peer, keepalive.data(), 3));
  EXPECT_TRUE(NothingArrives());
  ASSERT_TRUE(testsupport::SendAll(m_peer, keepalive.data() + 3, 2));
  MessageRef first = NextMessage();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetType(), 0xFD);
  EXPECT_EQ(first->GetSize(), 0);

  Bytes two = Frame(0x02, {0x78, 0, 0x20, 0});
  // The payload is a row of zero-terminated strings, so "MSG" is field 0 and "a" is field 1.
  const Bytes second = Frame(0xC0, {'M', 'S', 'G', 0, 'a', 0});
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_TRUE(testsupport::SendAll(m_peer, two));
  MessageRef a = NextMessage();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetType(), 0x02);
  // The second is already buffered: the very next run returns it.
  MessageRef b(m_net->Run());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetType(), 0xC0);
  ChatMessage chat;
  ASSERT_EQ(chat.Parse(b.get()), 0);
  EXPECT_STREQ(chat.fields[1], "a");
}

TEST_F(NetConnectionTest, SendsFramesAcrossRuns) {
  const std::string text(16000, 'q');
  ASSERT_EQ(m_net->Send(ChatMessage::Build("MSG", text.c_str())), 0);
  ASSERT_EQ(m_net->Send(BuildKeepalive()), 0);
  // Starts at 1, so the 0 expected below shows that Run itself reported work.
  int didWork = 1;
  m_net->Run(&didWork);
  EXPECT_EQ(didWork, 0);
  std::vector<unsigned char> got;
  testsupport::PumpUntil([&] { m_net->Run(); }, [&] { return m_net->QueuedCount() == 0; });
  // The chat payload is 4 bytes for "MSG" and its zero, 16001 for the text and its zero, and 3
  // more. The text therefore starts at byte 9, after 5 header bytes and those 4.
  got = testsupport::RecvExactly(m_peer, 5 + 16008 + 5);
  ASSERT_EQ(got.size(), 5u + 16008 + 5);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), (Bytes{0xC0, 0x88, 0x3E, 0, 0}));
  EXPECT_EQ(std::string(got.begin() + 9, got.begin() + 9 + 16000), text);
  EXPECT_EQ(Bytes(got.end() - 5, got.end()), Frame(0xFD, {}));
}

TEST_F(NetConnectionTest, AHeldQueueSendsNothingUntilTheHoldIsLifted) {
  for (const bool gather : {false, true}) {
    SCOPED_TRACE(gather ? "gathered" : "through the ring");
    TearDown();
    SetUp();
    m_net->SetGatherSend(gather);
    m_net->SetSendHeld(true);
    ASSERT_EQ(m_net->Send(ChatMessage::Build("MSG", "one")), 0);
    ASSERT_EQ(m_net->Send(BuildKeepalive()), 0);
    // Counts whole frames with their headers: 16 bytes for the chat message and 5 for the
    // keepalive.
    EXPECT_EQ(m_net->QueuedBytes(), 5 + 11 + 5);
    EXPECT_TRUE(NothingArrives(5));
    EXPECT_EQ(m_net->QueuedCount(), 2);
    EXPECT_TRUE(testsupport::RecvExactly(m_peer, 1, 50).empty());
    m_net->SetSendHeld(false);
    // A single run after the hold is lifted must empty the queue in both ways of sending.
    m_net->Run();
    EXPECT_EQ(m_net->QueuedCount(), 0);
    EXPECT_EQ(m_net->QueuedBytes(), 0);
    const Bytes got = testsupport::RecvExactly(m_peer, 5 + 11 + 5);
    ASSERT_EQ(got.size(), 21u);
    EXPECT_EQ(std::string(got.begin() + 9, got.begin() + 12), "one");
    EXPECT_EQ(Bytes(got.end() - 5, got.end()), Frame(0xFD, {}));
  }
}

TEST_F(NetConnectionTest, QueueHoldsAtMost512) {
  // Run is not called in this test, so nothing drains the queue between the sends.
  for (int i = 0; i < 511; ++i) ASSERT_EQ(m_net->Send(BuildKeepalive()), 0);
  EXPECT_EQ(m_net->Send(BuildKeepalive()), 0);  // 511 waiting: accepted
  EXPECT_EQ(m_net->GetStatus(), 0);
  EXPECT_EQ(m_net->Send(BuildKeepalive()), -1);  // 512 waiting: refused
  EXPECT_EQ(m_net->GetStatus(), -2);
  EXPECT_EQ(m_net->QueuedCount(), 512);
  // A null message is accepted as nothing to do, even after the connection has failed.
  EXPECT_EQ(m_net->Send(nullptr), 0);
}

TEST_F(NetConnectionTest, KeepaliveAfterThreeIdleSeconds) {
  FakeClock::Advance(3);
  EXPECT_TRUE(NothingArrives(3));
  EXPECT_TRUE(testsupport::RecvExactly(m_peer, 5, 50).empty());
  // The idle time must exceed three seconds: at exactly 3 nothing is sent, at 4 the keepalive goes
  // out.
  FakeClock::Advance(1);
  m_net->Run();
  EXPECT_EQ(testsupport::RecvExactly(m_peer, 5), Frame(0xFD, {}));
  // Queued once: the clock of send activity restarted.
  m_net->Run();
  EXPECT_TRUE(testsupport::RecvExactly(m_peer, 5, 50).empty());
}

TEST_F(NetConnectionTest, ReceiveTimeOutIsThreeIntervals) {
  struct Case {
    int interval;
    int silentSeconds;
    // The limit itself is still allowed: with an interval of 3, 9 silent seconds pass and 10 fail;
    // with 20, it is 60 and 61.
    int status;
  } cases[] = {{3, 9, 0}, {3, 10, -3}, {20, 60, 0}, {20, 61, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval * 100 + c.silentSeconds);
    TearDown();
    SetUp();
    m_net->SetKeepaliveInterval(c.interval);
    FakeClock::Advance(c.silentSeconds);
    m_net->Run();
    EXPECT_EQ(m_net->GetStatus(), c.status);
  }
}

TEST_F(NetConnectionTest, AnyMessageRestartsTheReceiveClock) {
  FakeClock::Advance(8);
  ASSERT_TRUE(testsupport::SendAll(m_peer, Frame(0xFD, {})));
  ASSERT_TRUE(NextMessage());
  // 17 seconds after the start but only 9 after the message, which is still within the limit; one
  // second more goes over it.
  FakeClock::Advance(9);
  m_net->Run();
  EXPECT_EQ(m_net->GetStatus(), 0);
  FakeClock::Advance(1);
  m_net->Run();
  EXPECT_EQ(m_net->GetStatus(), -3);
}

TEST_F(NetConnectionTest, GracefulCloseSendsWhatIsQueued) {
  ASSERT_EQ(m_net->Send(ChatMessage::Build("MSG", "bye")), 0);
  m_net->Run();
  m_net->Close();
  EXPECT_EQ(m_tcp->GetState(), TcpConnection::kClosing);
  // The status turns 1 as soon as Close is called, although the socket is still closing and needs
  // more runs to reach kClosed.
  EXPECT_EQ(m_net->GetStatus(), 1);
  const Bytes got = testsupport::RecvExactly(m_peer, 5 + 11);
  EXPECT_EQ(got.size(), 16u);
  EXPECT_EQ(std::string(got.begin() + 9, got.begin() + 12), "bye");
  testsupport::PumpUntil([&] { m_net->Run(); }, [&] { return m_tcp->GetState() == TcpConnection::kClosed; });
  EXPECT_EQ(m_tcp->GetState(), TcpConnection::kClosed);
}

TEST_F(NetConnectionTest, PeerClosingEndsTheConnection) {
  testsupport::ClosePeer(m_peer);
  // Keeps TearDown from closing the same socket a second time.
  m_peer = -1;
  testsupport::PumpUntil([&] { m_net->Run(); }, [&] { return m_net->GetStatus() != 0; });
  EXPECT_EQ(m_net->GetStatus(), 1);
}
