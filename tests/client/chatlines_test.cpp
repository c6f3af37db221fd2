#include "client/chatlines.h"

#include <gtest/gtest.h>

#include "client/statustext.h"
#include "engine/intervalclient.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

using guiclient::ChatLines;

TEST(ChatLines, MessagesAsShown) {
  struct Case {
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
  t.tm_isdst = -1;
  chat.m_now = mktime(&t);
  EXPECT_EQ(chat.AddLine("bob", "hi"), "[21:07] <bob> hi");
  EXPECT_EQ(chat.AddLine("", "note"), "[21:07] *** note");
  EXPECT_EQ(chat.AddLine(nullptr, "*** Disconnected from server."), "*** Disconnected from server.");
  for (int i = 0; i < 100; ++i) chat.AddLine(nullptr, std::to_string(i));
  ASSERT_EQ(chat.Lines().size(), ChatLines::kMaxLines);
  EXPECT_EQ(chat.Lines().front(), "36");
  EXPECT_EQ(chat.Lines().back(), "99");
  // With the history full, a message that shows nothing adds nothing.
  const size_t added = chat.AddedCount();
  EXPECT_EQ(added, 104u);  // the topic, three lines, a hundred more
  const char* nobody[5] = {"JOIN", ""};
  chat.OnChatMessage(nobody);
  EXPECT_EQ(chat.AddedCount(), added);
  const char* hi[5] = {"MSG", "bob", "hi"};
  chat.OnChatMessage(hi);
  EXPECT_EQ(chat.AddedCount(), added + 1);
}

TEST(StatusLine, ForEachEngineState) {
  engine::IntervalClient client;
  EXPECT_EQ(guiclient::StatusLineText(client), "Not connected.");
  struct Case {
    int state;
    const char* error;
    const char* line;
  } cases[] = {
      {engine::IntervalClient::kCouldNotConnect, "", "Error: Can't connect to server."},
      {engine::IntervalClient::kLoginRefused, "", "Error: Can't connect to server: Invalid authorization."},
      {engine::IntervalClient::kDisconnected, "", "Disconnected."},
      {engine::IntervalClient::kLoginRefused, "invalid login", "Status: invalid login"},
  };
  for (const Case& c : cases) {
    IntervalClientTestPeer::State(client) = c.state;
    IntervalClientTestPeer::ErrorText(client) = c.error;
    EXPECT_EQ(guiclient::StatusLineText(client), c.line);
  }
  IntervalClientTestPeer::State(client) = engine::IntervalClient::kLoggedIn;
  IntervalClientTestPeer::Host(client) = "jam.example:2050";
  IntervalClientTestPeer::User(client) = "bob";
  IntervalClientTestPeer::ActiveBpm(client) = 95;
  IntervalClientTestPeer::ActiveBpi(client) = 16;
  EXPECT_EQ(guiclient::StatusLineText(client), "Connected to jam.example:2050 (bob)  95 BPM, 16 BPI");
}
