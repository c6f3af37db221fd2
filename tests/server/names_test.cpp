// What names and other remote texts may be, and what becomes of them in the
// server's log and on the wire.
#include "serverfixture.h"

using namespace servertest;

TEST_F(JamServerTest, TheLogShowsRemoteNamesAndTopicsDefused) {
  StartServer();
  auto ann = Join("ann\xE2\x80\xAE" "nnA");
  // The literal is split because a hex escape takes in all the hex digits that follow it, and "31"
  // would become part of the byte.
  ann->Send(net::ChatMessage::Build("ADMIN", "topic \xC2\x9B" "31mred"));
  EXPECT_TRUE(m_server.WaitForErr("logged in as ann?nnA@anon"));
  EXPECT_TRUE(m_server.WaitForErr("sets topic: ?31mred"));
}

TEST_F(JamServerTest, ChannelNamesWithControlBytesAreRefused) {
  StartServer();
  auto ann = Join("ann");
  auto bob = Join("bob", "secret");
  SetChannels(*ann, {"guitar", "voice\nuser x \"forged\"", "tab\there", "bell\x07", "del\x7f", "bass"});
  std::string f[5];
  ASSERT_TRUE(ann->WaitForChat("MSG", f));
  EXPECT_EQ(f[1], "");
  // The message counts channels from 1, unlike the wire, where the first has index 0.
  EXPECT_EQ(f[2], "channel names may not contain control characters: channels 2, 3, 4 and 5 refused");

  // Accepted channels keep the index they were sent with. The bass stays at 5 instead of moving up
  // to 1, so the sender's own numbering still fits what the others see.
  EXPECT_EQ(NextUserInfo(*bob), (std::vector<std::string>{"ann@anon/0/guitar", "ann@anon/5/bass"}));
}

TEST_F(JamServerTest, AnonymousNamesAreMarkedAndRefusedOnesExplained) {
  StartServer();
  struct Case {
    std::string chosen, given;
  } named[] = {
      {"ann", "ann@anon"},
      {"ANN", "ANN@anon2"},     // letter case does not make another name
      {"ann", "ann@anon3"},
      {"bob", "bob@anon"},      // a registered name gets the mark like any other
      {"bob@anon", "bob@anon@anon"},
  };
  // Keeps every client connected until the end. If one left, its name would be free again and the
  // numbers expected below would not come about.
  std::vector<std::unique_ptr<ScriptedClient>> here;
  for (const Case& c : named) {
    here.push_back(Join(c.chosen));
    EXPECT_EQ(m_names[here.back().get()], c.given) << c.chosen;
  }
  const std::string invalid = "invalid user name: 1-64 bytes without blanks, control characters or ':'";
  // The last entry is one byte over the limit of 64 and the first is one under the minimum. The
  // others each contain one forbidden character.
  for (const std::string& chosen : std::vector<std::string>{"", "two words", "a:b", "tab\tname", std::string(65, 'x')}) {
    ScriptedClient c;
    ASSERT_TRUE(c.Connect(m_port));
    const auto reply = c.Login("anonymous:" + chosen, "");
    EXPECT_TRUE(reply.got && !reply.result) << chosen;
    EXPECT_EQ(reply.text, invalid) << chosen;
  }
}

TEST_F(JamServerTest, ASecondLoginOfARegisteredUserTakesOver) {
  StartServer();
  auto ann = Join("ann");
  auto first = Join("bob", "secret");
  SetChannels(*first, {"bass"});
  // Clears away the JOIN of bob's first login, which would otherwise satisfy the wait for the
  // second one further down.
  ann->Drain(200);
  ann->ClearInbox();
  auto second = Join("bob", "secret");
  EXPECT_EQ(m_names[second.get()], "bob");
  // The older connection is the one to go, so a player whose line has died can return without
  // waiting for a timeout.
  EXPECT_TRUE(first->WaitClosed());
  EXPECT_TRUE(m_server.WaitForErr("dropped: logged in again"));
  std::string f[5];
  ASSERT_TRUE(ann->WaitForChat("PART", f));
  EXPECT_EQ(f[1], "bob");
  ASSERT_TRUE(ann->WaitForChat("JOIN", f));
  EXPECT_EQ(f[1], "bob");
  // The one who came back is the one the others talk to.
  ann->Send(net::ChatMessage::Build("MSG", "welcome back"));
  ASSERT_TRUE(second->WaitForChat("MSG", f));
  EXPECT_EQ(f[2], "welcome back");
}

TEST_F(JamServerTest, WhoMaySetTheTopicIsASetting) {
  // Without this option any user may set the topic, so bob's refusal below comes from the setting.
  StartServer({"--topic-by", "admins"});
  auto boss = Join("boss", "hunter2");
  auto bob = Join("bob", "secret");
  std::string f[5];
  bob->Send(net::ChatMessage::Build("ADMIN", "topic mine now"));
  ASSERT_TRUE(bob->WaitForChat("MSG", f));
  EXPECT_EQ(f[2], "only an administrator may set the topic");
  boss->Send(net::ChatMessage::Build("ADMIN", "topic set by the boss"));
  ASSERT_TRUE(bob->WaitForChat("TOPIC", f));
  EXPECT_EQ(f[1], "boss");
  EXPECT_EQ(f[2], "set by the boss");
}
