// Server messages outside the login: tempo, chat both ways, and input that
// must be ignored.
#include <cstring>

#include "session.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {
namespace {

class RunLoopTest : public SessionTest {
 protected:
  void SetUp() override { LogIn(); }
};

TEST_F(RunLoopTest, ConfigChangeStartsTheClockAndQueuesTheTempo) {
  EXPECT_FALSE(m_client.IsClockRunning());
  Deliver(net::ServerConfigChange::Build(140, 16));
  EXPECT_TRUE(m_client.IsClockRunning());
  {
    platform::LockGuard lock(IntervalClientTestPeer::TempoLock(m_client));
    EXPECT_EQ(IntervalClientTestPeer::PendingBpm(m_client), 140);
    EXPECT_EQ(IntervalClientTestPeer::PendingBpi(m_client), 16);
    EXPECT_EQ(IntervalClientTestPeer::TempoChangePending(m_client), 1);
  }
  // In force only from the next interval boundary, which the audio side applies.
  EXPECT_EQ(IntervalClientTestPeer::ActiveBpm(m_client).load(), 120);
  EXPECT_EQ(IntervalClientTestPeer::ActiveBpi(m_client).load(), 32);
}

TEST_F(RunLoopTest, IncomingChatReachesTheCallbackWithFiveFields) {
  net::NetMessage* two = new net::NetMessage(net::kChatMessage);
  const char payload[] = "PRIVMSG\0bob\0%s%n<b>hi</b>";  // exactly three fields
  two->SetSize(sizeof payload);
  std::memcpy(two->GetData(), payload, sizeof payload);
  Deliver(two);
  Deliver(net::ChatMessage::Build("MSG", "bob", "hello", "", nullptr));
  ASSERT_EQ(m_chats.size(), 2u);

  const ChatLine& first = m_chats[0];
  EXPECT_EQ(first.client, &m_client);
  EXPECT_EQ(first.count, 5);
  EXPECT_EQ(first.fields[0], "PRIVMSG");
  EXPECT_EQ(first.fields[1], "bob");
  EXPECT_EQ(first.fields[2], "%s%n<b>hi</b>") << "passed on as it stands";
  EXPECT_FALSE(first.present[3]);
  EXPECT_FALSE(first.present[4]);

  const ChatLine& second = m_chats[1];
  EXPECT_EQ(second.fields[2], "hello");
  EXPECT_TRUE(second.present[3]);
  EXPECT_EQ(second.fields[3], "");
}

TEST_F(RunLoopTest, ChatWithoutCallbackOrTooShortIsIgnored) {
  net::NetMessage* one = new net::NetMessage(net::kChatMessage);
  one->SetSize(4);
  std::memcpy(one->GetData(), "MSG", 4);
  Deliver(one);  // a single field: not a chat message
  EXPECT_TRUE(m_chats.empty());

  m_client.m_chatCallback = nullptr;
  ASSERT_FALSE(m_client.IsClockRunning());
  m_peer.Send(net::ChatMessage::Build("MSG", "bob", "unheard"));
  // Frames are handled in order: once the tempo behind it has taken effect,
  // the chat line before it was handled, without a callback and without harm.
  m_peer.Send(net::ServerConfigChange::Build(120, 32));
  ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_client.IsClockRunning(); }));
  EXPECT_EQ(m_client.GetStatus(), 0);
  // The client still answers afterwards.
  m_client.SendChatMessage("MSG", "still here");
  MessagePtr frame = m_peer.Expect(m_client);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(m_chats.empty());
}

TEST_F(RunLoopTest, SendChatMessageWritesFiveFields) {
  m_client.SendChatMessage("MSG", "hi all");
  MessagePtr frame = m_peer.Expect(m_client);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->GetType(), net::kChatMessage);
  const char expected[] = "MSG\0hi all\0\0\0";  // and the array's own terminator: five zeros in all
  ASSERT_EQ(frame->GetSize(), static_cast<int>(sizeof expected));
  EXPECT_EQ(std::memcmp(frame->GetData(), expected, sizeof expected), 0);

  m_client.SendChatMessage("TOPIC", "", "new topic", "x", "y");
  frame = m_peer.Expect(m_client);
  ASSERT_TRUE(frame);
  net::ChatMessage chat;
  ASSERT_EQ(chat.Parse(frame.get()), 0);
  const char* fields[5] = {"TOPIC", "", "new topic", "x", "y"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(chat.fields[i], fields[i]) << i;
}

TEST_F(RunLoopTest, ShortAndUnknownMessagesAreIgnored) {
  const unsigned char shortConfig[] = {0x02, 2, 0, 0, 0, 140, 0};  // two of four bytes
  m_peer.SendRaw(shortConfig, sizeof shortConfig);
  const unsigned char unknown[] = {0x42, 3, 0, 0, 0, 1, 2, 3};
  m_peer.SendRaw(unknown, sizeof unknown);
  const unsigned char lateChallenge[] = {0x00, 4, 0, 0, 0, 1, 2, 3, 4};  // shorter than 16
  m_peer.SendRaw(lateChallenge, sizeof lateChallenge);
  Deliver(net::BuildKeepalive());
  EXPECT_FALSE(m_client.IsClockRunning());
  EXPECT_EQ(m_client.GetStatus(), 0);
  EXPECT_EQ(IntervalClientTestPeer::State(m_client), 2);
  EXPECT_TRUE(TrafficUntilFence().empty());
}

TEST_F(RunLoopTest, IdleRunReportsNothingToDo) {
  // Let the login's traffic settle, then nothing moves.
  for (int i = 0; i < 20; ++i) m_peer.Pump(m_client);
  EXPECT_EQ(m_client.Run(), 1);
  m_peer.Send(net::BuildKeepalive());
  EXPECT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_client.Run() == 0; }));
}

}  // namespace
}  // namespace enginetest
