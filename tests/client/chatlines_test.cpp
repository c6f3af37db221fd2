/*
 * Checks the text shown for chat messages and the one-line status of an engine. The chat tests
 * pass field arrays straight to OnChatMessage, with no connection, and read back the lines, topic
 * and title. The status test runs an engine against a scripted peer through a failed connect,
 * refused logins, a session and its loss, each step starting from the state the last one left.
 */
#include "client/chatlines.h"

#include <gtest/gtest.h>

#include "client/statustext.h"
#include "engine/intervalclient.h"
#include "engine/session.h"
#include "net/messages.h"

using guiclient::ChatLines;

TEST(ChatLines, MessagesAsShown) {
  struct Case {
    // Fields a case leaves out are null: a JOIN with a name has three nulls after it.
    const char* fields[5];
    const char* line;  // nullptr: nothing shown
  } cases[] = {
      {{"MSG", "bob", "hi there"}, "<bob> hi there"},
      {{"MSG", "bob", "/ME waves"}, "* bob waves"},
      {{"MSG", "", "server says"}, "*** server says"},
      {{"MSG", "bob", "<b>not markup</b> %s %n"}, "<bob> <b>not markup</b> %s %n"},
      {{"JOIN", "ann"}, "*** ann has joined the server"},
      {{"PART", "ann"}, "*** ann has left the server"},
      {{"JOIN", ""}, nullptr},
      {{"TOPIC", "", "  jam  "}, "*** Topic is 'jam'"},
      {{"TOPIC", " bob\t", "new tune\r\n"}, "*** bob sets topic: 'new tune'"},
      {{"TOPIC", "bob", "   "}, nullptr},
      {{"PRIVMSG", "x", "y"}, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so the line counted is this message's own.
    ChatLines chat;
    chat.OnChatMessage(c.fields);
    if (c.line) {
      ASSERT_EQ(chat.Lines().size(), 1u) << c.line;
      EXPECT_EQ(chat.Lines().back(), c.line);
    } else {
      EXPECT_TRUE(chat.Lines().empty()) << c.fields[0];
    }
  }
}

TEST(ChatLines, TopicTitleTimestampsAndHistory) {
  ChatLines chat;
  EXPECT_EQ(chat.Title(), "ZARVEL chat");
  const char* topic[5] = {"TOPIC", "", " jam "};
  EXPECT_TRUE(chat.OnChatMessage(topic));
  EXPECT_EQ(chat.Title(), "ZARVEL chat - jam");
  const char* blank[5] = {"TOPIC", "bob", " "};
  EXPECT_FALSE(chat.OnChatMessage(blank));
  EXPECT_EQ(chat.Topic(), "jam");

  chat.m_timestamps = true;
  tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 22;
  t.tm_hour = 21;
  t.tm_min = 7;
  // With -1 mktime works out daylight saving itself, so 21:07 local time holds in any time zone.
  t.tm_isdst = -1;
  chat.m_now = mktime(&t);
  EXPECT_EQ(chat.AddLine("bob", "hi"), "[21:07] <bob> hi");
  EXPECT_EQ(chat.AddLine("", "note"), "[21:07] *** note");
  // A null name, unlike an empty one, adds the text as it is: no stars put in front and no time,
  // though timestamps are on.
  EXPECT_EQ(chat.AddLine(nullptr, "*** Disconnected from server."), "*** Disconnected from server.");
  for (int i = 0; i < 100; ++i) chat.AddLine(nullptr, std::to_string(i));
  ASSERT_EQ(chat.Lines().size(), ChatLines::kMaxLines);
  // Four lines came before these hundred. Of the 104 the oldest 40 are gone, the four and then 0
  // to 35, which leaves the 64 from 36 to 99.
  EXPECT_EQ(chat.Lines().front(), "36");
  EXPECT_EQ(chat.Lines().back(), "99");
  // With the history full, a message that shows nothing adds nothing.
  const size_t added = chat.AddedCount();
  EXPECT_EQ(added, 104u);  // the topic, three lines, a hundred more
  const char* nobody[5] = {"JOIN", ""};
  chat.OnChatMessage(nobody);
  // The number of lines held stays at the limit either way, so only the running count can show
  // that nothing was added.
  EXPECT_EQ(chat.AddedCount(), added);
  const char* hi[5] = {"MSG", "bob", "hi"};
  chat.OnChatMessage(hi);
  EXPECT_EQ(chat.AddedCount(), added + 1);
}

// An engine taken through each state by a scripted server.
class StatusLine : public enginetest::SessionTest {
 protected:
  // Pumps until the engine leaves the given status. A failed assertion returns from this helper
  // only, and the calling test goes on to its next check.
  void PumpWhile(int status) {
    ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return m_client.GetStatus() != status; }));
  }
};

TEST_F(StatusLine, ForEachEngineState) {
  EXPECT_EQ(guiclient::StatusLineText(m_client), "Not connected.");
  // Nothing listens at the address.
  m_client.Connect(("127.0.0.1:" + std::to_string(enginetest::ClosedPort())).c_str(), "alice", "secret");
  PumpWhile(engine::IntervalClient::kStatusNotConnected);
  EXPECT_EQ(guiclient::StatusLineText(m_client), "Error: Can't connect to server.");
  // The server refuses the login, saying nothing or why.
  const struct {
    const char* error;
    const char* line;
  } refusals[] = {
      {nullptr, "Error: Can't connect to server: Invalid authorization."},
      {"invalid login", "Status: invalid login"},
  };
  for (const auto& r : refusals) {
    m_peer.Drop();
    ConnectToPeer();
    ASSERT_TRUE(Challenge());
    m_peer.Send(net::ServerAuthReply::Build(0, r.error));
    PumpWhile(engine::IntervalClient::kStatusNotConnected);
    EXPECT_EQ(guiclient::StatusLineText(m_client), r.line);
  }
  // Logged in under the name the server confirms, its tempo in force.
  m_peer.Drop();
  LogIn(0, "bob");
  Deliver(net::ServerConfigChange::Build(95, 16));
  PlaySilence(1);
  EXPECT_EQ(guiclient::StatusLineText(m_client), "Connected to " + m_peer.Address() + " (bob)  95 BPM, 16 BPI");
  // The server goes, and the line says so.
  m_peer.Drop();
  PumpWhile(engine::IntervalClient::kStatusConnected);
  EXPECT_EQ(guiclient::StatusLineText(m_client), "Disconnected: the server closed the connection");
}
