// Logins, relays, chat and the server commands against a real zarvel-server.
#include "serverfixture.h"

using namespace servertest;

TEST_F(JamServerTest, Refusals) {
  const std::string license = TempPath("license");
  std::ofstream(license) << "Play nice.";
  // The limit of one user matters only for the last part. Refused logins must not take up that
  // place, or the first good login below would fail.
  StartServer({"--anonymous", "no", "--license", license, "--max-users", "1"});
  struct Case {
    const char* what;
    std::string user, password;
    uint32_t caps;
    uint32_t version;
    std::string text;
  } cases[] = {
      {"wrong password", "bob", "guess", 1, net::kProtocolVersion, "invalid login"},
      {"unknown user", "eve", "secret", 1, net::kProtocolVersion, "invalid login"},
      {"anonymous not allowed", "anonymous:zed", "", 1, net::kProtocolVersion, "anonymous logins are not allowed"},
      {"license declined", "bob", "secret", 0, net::kProtocolVersion, "license not accepted"},
      {"other protocol", "bob", "secret", 1, 0x00030000, "client version not supported"},
  };
  // Each case departs from a good login in one respect, so the reply text shows which check
  // refused it. A wrong password and an unknown user get the same text, which keeps a guesser from
  // learning which names exist.
  for (const Case& c : cases) {
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(m_port)) << c.what;
    const auto reply = client.Login(c.user, c.password, c.caps, c.version);
    // A missing reply must not pass for a refusal, so it is ruled out before the result is looked
    // at.
    ASSERT_TRUE(reply.got) << c.what;
    EXPECT_EQ(reply.result, 0) << c.what;
    EXPECT_EQ(reply.text, c.text) << c.what;
    // The license text reaches the client even when its login is then refused.
    EXPECT_EQ(reply.license, "Play nice.") << c.what;
    EXPECT_TRUE(client.WaitClosed()) << c.what << ": a refused login is closed";
  }
  // The first client has to stay connected, as it occupies the only place while the second one
  // tries. The second logs in as an administrator, so rank does not get round the limit.
  ScriptedClient first, second;
  ASSERT_TRUE(first.Connect(m_port));
  ASSERT_EQ(first.Login("bob", "secret", 1).result, 1);
  ASSERT_TRUE(second.Connect(m_port));
  const auto full = second.Login("boss", "hunter2", 1);
  EXPECT_EQ(full.result, 0);
  EXPECT_EQ(full.text, "server full");
}

TEST_F(JamServerTest, LoginSequenceAndUniqueNames) {
  StartServer({"--keepalive", "20", "--max-channels", "8"});
  ScriptedClient a;
  ASSERT_TRUE(a.Connect(m_port));
  const auto reply = a.Login("anonymous:ann", "");
  ASSERT_EQ(reply.result, 1) << reply.text;
  EXPECT_EQ(reply.text, "ann@anon");
  EXPECT_EQ(reply.limit, 8);
  // The keepalive interval travels inside the capabilities word and has to be unpacked from it.
  EXPECT_EQ(net::KeepaliveFromCapabilities(reply.capabilities), 20);
  net::MessageRef config = a.WaitFor(net::kServerConfigChange);
  ASSERT_TRUE(config);
  net::ServerConfigChange cc;
  ASSERT_EQ(cc.Parse(config.get()), 0);
  // Neither tempo value was set on the command line, so these are the server's defaults.
  EXPECT_EQ(cc.bpm, 120);
  EXPECT_EQ(cc.bpi, 32);
  std::string f[5];
  ASSERT_TRUE(a.WaitForChat("TOPIC", f));
  // An empty name field means that no user set this topic.
  EXPECT_EQ(f[1], "");
  EXPECT_EQ(f[2], "welcome");
  SetChannels(a, {"guitar", "voice"});

  // The same name again, in other letter case, gets a number.
  auto b = Join("ANN");
  // The number follows the mark and the name keeps the case it was typed in, although the
  // comparison ignored it.
  EXPECT_EQ(m_names[b.get()], "ANN@anon2");
  ASSERT_TRUE(a.WaitForChat("JOIN", f));
  EXPECT_EQ(f[1], "ANN@anon2");
  ScriptedClient c;
  ASSERT_TRUE(c.Connect(m_port));
  EXPECT_EQ(c.Login("anonymous:cy", "").text, "cy@anon");

  // A newcomer learns the channels of those already there.
  EXPECT_EQ(NextUserInfo(c), (std::vector<std::string>{"ann@anon/0/guitar", "ann@anon/1/voice"}));
}

TEST_F(JamServerTest, IntervalsGoToSubscribersOnly) {
  StartServer();
  auto ann = Join("ann");
  auto bob = Join("bob", "secret");
  auto cy = Join("cy");
  SetChannels(*ann, {"guitar", "voice"});
  // Bit n of the mask stands for channel n, so 0b01 asks for the guitar alone. The zero mask given
  // to cy asks for nothing of ann's.
  Subscribe(*bob, "ann@anon", 0b01);
  Subscribe(*cy, "ann@anon", 0);
  // Messages on different connections have no order between them. The pause gives the server time
  // to apply the subscriptions before ann starts sending.
  bob->Drain(100);
  bob->ClearInbox();
  cy->ClearInbox();

  ann->Send(net::ClientIntervalBegin::Build(Guid(1), 0, net::kFormatOggVorbis, 0));
  ann->Send(net::ClientIntervalWrite::Build(Guid(1), 0, "abc", 3));
  ann->Send(net::ClientIntervalWrite::Build(Guid(1), 1, "de", 2));
  ann->Send(net::ClientIntervalWrite::Build(Guid(1), 0, "late", 4));   // after the last chunk
  ann->Send(net::ClientIntervalWrite::Build(Guid(7), 0, "stray", 5));  // never announced
  // The last argument is the channel index. This interval is complete and valid but on channel 1,
  // which nobody has subscribed to yet.
  ann->Send(net::ClientIntervalBegin::Build(Guid(2), 0, net::kFormatOggVorbis, 1));
  ann->Send(net::ClientIntervalWrite::Build(Guid(2), 1, "xyz", 3));

  net::MessageRef begin = bob->WaitFor(net::kServerIntervalBegin);
  ASSERT_TRUE(begin);
  net::ServerIntervalBegin b;
  ASSERT_EQ(b.Parse(begin.get()), 0);
  EXPECT_EQ(b.guid, Guid(1));
  EXPECT_STREQ(b.userName, "ann@anon");
  EXPECT_EQ(b.channelIndex, 0);
  EXPECT_EQ(b.format, net::kFormatOggVorbis);
  std::string stream;
  // The two chunks must arrive separately and in order, with the end flag on the second one alone.
  for (int i = 0; i < 2; ++i) {
    net::MessageRef w = bob->WaitFor(net::kServerIntervalWrite);
    ASSERT_TRUE(w);
    net::ServerIntervalWrite sw;
    ASSERT_EQ(sw.Parse(w.get()), 0);
    EXPECT_EQ(sw.guid, Guid(1));
    stream.append(reinterpret_cast<const char*>(sw.data), static_cast<size_t>(sw.dataLength));
    EXPECT_EQ(sw.flags, i == 1 ? 1 : 0);
  }
  EXPECT_EQ(stream, "abcde");
  // Absence can only be shown by waiting. The late chunk, the stray one and the interval on
  // channel 1 would all have turned up in bob's inbox by now.
  bob->Drain(300);
  cy->Drain(300);
  EXPECT_EQ(bob->CountInbox(net::kServerIntervalBegin) + bob->CountInbox(net::kServerIntervalWrite), 0);
  EXPECT_EQ(cy->CountInbox(net::kServerIntervalBegin) + cy->CountInbox(net::kServerIntervalWrite), 0);

  // A silent interval is announced too; subscribing takes effect at the next begin.
  Subscribe(*cy, "ann@anon", 0b10);
  // The same pause as before, so that the new mask is in force before the next begin is sent.
  cy->Drain(100);
  // A zero guid with format 0 stands for silence, so no writes follow it.
  ann->Send(net::ClientIntervalBegin::Build(net::ChannelGuid(), 0, 0, 1));
  net::MessageRef silent = cy->WaitFor(net::kServerIntervalBegin);
  ASSERT_TRUE(silent);
  ASSERT_EQ(b.Parse(silent.get()), 0);
  EXPECT_TRUE(b.guid.IsZero());
  EXPECT_EQ(b.channelIndex, 1);
}

TEST_F(JamServerTest, ChatAndServerCommands) {
  StartServer();
  auto boss = Join("boss", "hunter2");
  auto bob = Join("bob", "secret");
  std::string f[5];
  bob->Send(net::ChatMessage::Build("MSG", "hello"));
  ASSERT_TRUE(boss->WaitForChat("MSG", f));
  EXPECT_EQ(f[1], "bob");
  EXPECT_EQ(f[2], "hello");
  // Taking the echo off the inbox also matters for the refusals below, which are MSG chats too and
  // are read in turn.
  ASSERT_TRUE(bob->WaitForChat("MSG", f));  // the sender sees it relayed back

  // The extra blank before the topic and the one after it are trimmed, while the one between the
  // words stays. With default settings bob needs no administrator rights for this.
  bob->Send(net::ChatMessage::Build("ADMIN", "topic  new tune "));
  ASSERT_TRUE(boss->WaitForChat("TOPIC", f));
  EXPECT_EQ(f[1], "bob");
  EXPECT_EQ(f[2], "new tune");

  struct Refused {
    const char* command;
    const char* reply;
  } refused[] = {
      {"bpm 100", "only an administrator may change the tempo"},
      {"kick boss", "only an administrator may kick"},
      {"dance", "unknown command: dance"},
  };
  for (const Refused& r : refused) {
    bob->Send(net::ChatMessage::Build("ADMIN", r.command));
    ASSERT_TRUE(bob->WaitForChat("MSG", f)) << r.command;
    // An empty sender marks a message from the server itself.
    EXPECT_EQ(f[1], "");
    EXPECT_EQ(f[2], r.reply);
  }
  boss->Send(net::ChatMessage::Build("ADMIN", "bpm 500"));
  // The next MSG boss reads is the answer to his own command, so the refusals above went to bob
  // alone.
  ASSERT_TRUE(boss->WaitForChat("MSG", f));
  EXPECT_EQ(f[2], "bpm must be a whole number from 20 to 400");
  // Covers both failed tempo changes, bob's for lack of rights and boss's for a value out of
  // range. Neither may be announced.
  bob->Drain(200);
  EXPECT_EQ(bob->CountInbox(net::kServerConfigChange), 0);

  // Command words are matched without regard to case.
  boss->Send(net::ChatMessage::Build("ADMIN", "BPM 90"));
  net::MessageRef cfg = bob->WaitFor(net::kServerConfigChange);
  ASSERT_TRUE(cfg);
  net::ServerConfigChange cc;
  ASSERT_EQ(cc.Parse(cfg.get()), 0);
  EXPECT_EQ(cc.bpm, 90);
  // A change message carries both values, so the one that was not changed must come through as it
  // was.
  EXPECT_EQ(cc.bpi, 32);
  boss->Send(net::ChatMessage::Build("ADMIN", "bpi 16"));
  cfg = bob->WaitFor(net::kServerConfigChange);
  ASSERT_TRUE(cfg);
  ASSERT_EQ(cc.Parse(cfg.get()), 0);
  EXPECT_EQ(cc.bpi, 16);

  boss->Send(net::ChatMessage::Build("ADMIN", "kick bob"));
  EXPECT_TRUE(bob->WaitClosed());
  // The others learn of a kick through the same PART message that follows when a player leaves.
  ASSERT_TRUE(boss->WaitForChat("PART", f));
  EXPECT_EQ(f[1], "bob");
  EXPECT_TRUE(m_server.WaitForErr("dropped: kicked by boss"));
}

TEST_F(JamServerTest, BadClientsAreDroppedAndTheJamGoesOn) {
  StartServer({"--keepalive", "5"});
  auto ann = Join("ann");
  auto bob = Join("bob", "secret");
  SetChannels(*bob, {"bass"});
  struct Garbage {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* log;
  } garbage[] = {
      {"type 0xFF", {0xFF, 0, 0, 0, 0}, "invalid frame"},
      {"frame too long", {0x82, 0x01, 0x40, 0, 0}, "invalid frame"},
      {"short interval begin", {0x83, 3, 0, 0, 0, 1, 2, 3}, "malformed interval begin"},
      {"empty chat", {0xC0, 0, 0, 0, 0}, "malformed chat"},
      {"server message from a client", {0x02, 4, 0, 0, 0, 1, 0, 1, 0}, "unexpected message type 0x02"},
  };
  Garbage flood{"flood of keepalives", {}, "dropped: flooding"};
  for (int i = 0; i < 2500; ++i) flood.bytes.insert(flood.bytes.end(), {0xFD, 0, 0, 0, 0});
  for (const Garbage& g : {garbage[0], garbage[1], garbage[2], garbage[3], garbage[4], flood}) {
    auto bad = Join("mallory");
    bad->SendRaw(g.bytes.data(), static_cast<int>(g.bytes.size()));
    EXPECT_TRUE(bad->WaitClosed()) << g.what;
    EXPECT_TRUE(m_server.WaitForErr(g.log)) << g.what;
  }
  std::string f[5];
  ann->Send(net::ChatMessage::Build("MSG", "still here"));
  ASSERT_TRUE(bob->WaitForChat("MSG", f));
  EXPECT_EQ(f[2], "still here");

  // A client that leaves takes its channels along.
  ann->ClearInbox();
  bob.reset();
  net::MessageRef gone = ann->WaitFor(net::kServerUserInfoChange, 5000);
  ASSERT_TRUE(gone);
  net::ServerUserInfoChange items;
  ASSERT_EQ(items.Parse(gone.get()), 0);
  net::UserInfoItem item;
  ASSERT_NE(items.ReadItem(0, &item), 0);
  EXPECT_EQ(item.active, 0);
  EXPECT_STREQ(item.userName, "bob");
  // The last of the bad clients may part only now.
  do ASSERT_TRUE(ann->WaitForChat("PART", f));
  while (f[1] != "bob");
}

TEST_F(JamServerTest, SilentClientsAreDroppedAfterThreeKeepalives) {
  StartServer({"--keepalive", "1"});
  ScriptedClient silent;
  ASSERT_TRUE(silent.Connect(m_port));
  // Three intervals of one second pass long before the 10 seconds allowed here. The text differs
  // from "dropped: login timed out", so it is the silence rule that ends this connection, even
  // though it never logged in.
  EXPECT_TRUE(m_server.WaitForErr("dropped: timed out", 10000));
  EXPECT_TRUE(silent.WaitClosed());
}
