// The remote user list as the server's user-info items shape it, and the
// subscriptions and mixing settings the application changes.
#include <map>
#include <string>

#include "net/netconnection.h"
#include "session.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {
namespace {

// Written as a brace list in the tests: {1, 0, "bob", "bass"} announces bob's channel 0, and
// active 0 takes a channel away. The strings are not copied here, so they must live until Items
// has packed them.
struct Item {
  int active;
  int channel;
  const char* user;
  const char* name;
};

class RemoteUsersTest : public SessionTest {
 protected:
  // A fatal assertion failing in here makes GoogleTest skip the test body, so no test runs against
  // a client that never logged in.
  void SetUp() override { LogIn(); }

  // Packs the whole list into one message, in order, and returns once the client has handled it.
  // The client's answers stay queued until UsermasksFor or TrafficUntilFence collects them.
  void Items(std::initializer_list<Item> items) {
    net::ServerUserInfoChange::Builder builder;
    for (const Item& i : items) builder.Add(i.active, i.channel, 0, 0, 0, i.user, i.name);
    Deliver(builder.Take());
  }

  // The masks of every ClientSetUsermask in the traffic, checking that each
  // carries exactly one entry for `user`.
  std::vector<uint32_t> UsermasksFor(const char* user) {
    std::vector<uint32_t> masks;
    for (const MessagePtr& frame : TrafficUntilFence()) {
      net::ClientSetUsermask parsed;
      if (parsed.Parse(frame.get()) != 0) {
        ADD_FAILURE() << "unexpected message type " << frame->GetType();
        continue;
      }
      const char* name = nullptr;
      uint32_t mask = 0;
      // ReadEntry gives the offset of the following entry, or 0 when it finds none, so reading on
      // from that offset must return 0 if the message held a single entry.
      const int next = parsed.ReadEntry(0, &name, &mask);
      EXPECT_NE(next, 0);
      EXPECT_STREQ(name, user);
      EXPECT_EQ(parsed.ReadEntry(next, &name, &mask), 0) << "one entry per message";
      // The second read was handed the same &mask, so this is the first entry's value only as long
      // as a read returning 0 leaves its outputs alone.
      masks.push_back(mask);
    }
    return masks;
  }

  // The pointer holds until that user is removed, the index until an earlier user is, since those
  // behind move down by one. at() throws on a bad index instead of reading past the end.
  engine::RemoteUser* User(int index) { return IntervalClientTestPeer::RemoteUsers(m_client).at(index).get(); }

  // Each value counts only when the flag before it is true, so a call that keeps the defaults can
  // change just the subscription.
  void Set(int user, int channel, bool setSub, bool sub, bool setVol = false, float vol = 0, bool setPan = false,
           float pan = 0, bool setMute = false, bool mute = false, bool setSolo = false, bool solo = false) {
    m_client.SetRemoteChannelInfo(user, channel, setSub, sub, setVol, vol, setPan, pan, setMute, mute, setSolo, solo);
  }
  void Solo(int user, int channel, bool solo) { Set(user, channel, false, false, false, 0, false, 0, false, false, true, solo); }
};

TEST_F(RemoteUsersTest, AutoSubscribeSendsTheWholeMaskOncePerMessage) {
  m_client.TakeUserListChanged();
  Items({{1, 0, "bob", "bass"}, {1, 1, "bob", "keys"}});
  // Both channels arrive in one message, so the client answers once, with bits 0 and 1 set: 1 + 2
  // = 3, not first 1 and then 3.
  EXPECT_EQ(UsermasksFor("bob"), (std::vector<uint32_t>{3}));
  ASSERT_EQ(m_client.GetRemoteUserCount(), 1);
  EXPECT_TRUE(m_client.TakeUserListChanged());
  EXPECT_EQ(User(0)->m_presentMask, 3u);
  EXPECT_EQ(User(0)->m_subscribedMask, 3u);

  // An item for a channel already there renames it and sends the mask again.
  Items({{1, 1, "bob", "organ"}});
  EXPECT_EQ(UsermasksFor("bob"), (std::vector<uint32_t>{3}));
  bool subscribed = false;
  // The starting values differ from the expected ones, so an output the call leaves unwritten
  // fails its check.
  float volume = 0, pan = 9;
  bool muted = true, soloed = true;
  EXPECT_STREQ(m_client.GetRemoteChannelInfo(0, 1, &subscribed, &volume, &pan, &muted, &soloed), "organ");
  EXPECT_TRUE(subscribed);
  EXPECT_EQ(volume, 1.0f);
  EXPECT_EQ(pan, 0.0f);
  EXPECT_FALSE(muted);
  EXPECT_FALSE(soloed);
  float userVolume = 0, userPan = 9;
  uint8_t userMuted = 1;
  EXPECT_STREQ(m_client.GetRemoteUser(0, &userVolume, &userPan, &userMuted), "bob");
  EXPECT_EQ(userVolume, 1.0f);
  EXPECT_EQ(userPan, 0.0f);
  EXPECT_EQ(userMuted, 0);
}

TEST_F(RemoteUsersTest, ACrowdOrAStormOfItemsSendsOneMaskPerUserPerMessage) {
  // A newcomer's first view of a full server; more users than the send
  // queue holds messages; one peer announcing its channels again and again.
  const struct {
    // The cases expect users times messages masks: 17 from 544 items, 600 from 600 items, and 70
    // from one user whose 32 channels are repeated 70 times.
    int users, channels, messages;
  } cases[] = {{17, 32, 1}, {600, 1, 1}, {1, 32, 70}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.users << " users, " << c.channels << " channels, " << c.messages
                                    << " messages");
    // Users of earlier rounds stay in the client, so names must not recur. Without the prefix,
    // user 0 would enter the second round with 32 channels from the first, and its mask would not
    // be 1.
    const std::string prefix = "u" + std::to_string(round++) + "-";
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case; one channel
    // gives (1 << 1) - 1 = 1.
    const uint32_t full = c.channels == 32 ? 0xffffffffu : (1u << c.channels) - 1;
    for (int m = 0; m < c.messages; ++m) {
      net::ServerUserInfoChange::Builder builder;
      for (int u = 0; u < c.users; ++u)
        for (int ch = 0; ch < c.channels; ++ch)
          ASSERT_TRUE(builder.Add(1, ch, 0, 0, 0, (prefix + std::to_string(u)).c_str(), "c"));
      // Send rather than Deliver, which would run the client between messages. Here the client
      // first runs after the last message has been sent, so it meets the storm in one go.
      m_peer.Send(builder.Take());
    }
    std::map<std::string, int> masks;
    int received = 0;
    while (received < c.users * c.messages) {
      MessagePtr frame = m_peer.Expect(m_client);
      ASSERT_TRUE(frame) << "after " << received << " masks; status " << m_client.GetStatus();
      net::ClientSetUsermask parsed;
      ASSERT_EQ(parsed.Parse(frame.get()), 0) << "type " << frame->GetType();
      const char* name = nullptr;
      uint32_t mask = 0;
      const int next = parsed.ReadEntry(0, &name, &mask);
      ASSERT_NE(next, 0);
      EXPECT_EQ(parsed.ReadEntry(next, &name, &mask), 0) << "one entry per message";
      EXPECT_EQ(mask, full) << name;
      ++masks[name];
      ++received;
    }
    EXPECT_EQ(static_cast<int>(masks.size()), c.users);
    for (const auto& [name, count] : masks) EXPECT_EQ(count, c.messages) << name;
    EXPECT_TRUE(TrafficUntilFence().empty()) << "nothing more";
    EXPECT_EQ(m_client.GetStatus(), 0);
    ASSERT_TRUE(m_client.GetNet());
    EXPECT_EQ(m_client.GetNet()->GetStatus(), net::NetConnection::kAlive);
  }
}

TEST_F(RemoteUsersTest, WithoutAutoSubscribeNothingIsSent) {
  m_client.m_autoSubscribe = 0;
  Items({{1, 4, "bob", "bass"}});
  EXPECT_TRUE(UsermasksFor("bob").empty());
  EXPECT_EQ(User(0)->m_presentMask, 1u << 4);
  EXPECT_EQ(User(0)->m_subscribedMask, 0u);
}

TEST_F(RemoteUsersTest, InactiveItemsRemoveChannelsThenTheUser) {
  Items({{1, 0, "bob", "bass"}, {1, 1, "bob", "keys"}, {1, 0, "carol", "drums"}, {1, 2, "dave", "sax"}});
  TrafficUntilFence();  // the subscriptions
  ASSERT_EQ(m_client.GetRemoteUserCount(), 3);

  m_client.TakeUserListChanged();
  Items({{0, 0, "bob", ""}});
  EXPECT_TRUE(m_client.TakeUserListChanged());
  ASSERT_EQ(m_client.GetRemoteUserCount(), 3);
  EXPECT_EQ(User(0)->m_presentMask, 2u);
  EXPECT_EQ(User(0)->m_subscribedMask, 2u);
  EXPECT_EQ(m_client.GetRemoteChannelInfo(0, 0), nullptr);
  EXPECT_EQ(User(0)->m_channels[0].m_name, "");

  m_client.TakeUserListChanged();
  Items({{0, 1, "bob", ""}});
  EXPECT_TRUE(m_client.TakeUserListChanged());
  ASSERT_EQ(m_client.GetRemoteUserCount(), 2);
  // Bob's last channel took him along, and the list closed up: carol moved from index 1 to 0 and
  // dave from 2 to 1, so index 2 is now out of range.
  EXPECT_STREQ(m_client.GetRemoteUser(0), "carol");
  EXPECT_STREQ(m_client.GetRemoteUser(1), "dave");
  EXPECT_EQ(m_client.GetRemoteUser(2), nullptr);
  EXPECT_EQ(m_client.GetRemoteUser(-1), nullptr);

  // Unknown users, other letter case, and channel indexes beyond 31 change nothing but the flag.
  m_client.TakeUserListChanged();
  Items({{0, 0, "nobody", ""}, {0, 0, "Carol", ""}, {1, 32, "erin", "x"}, {0, 40, "carol", ""}});
  EXPECT_TRUE(m_client.TakeUserListChanged());
  // A 32-bit mask has no bit for erin's channel 32, and her item must not leave a user without
  // channels behind.
  EXPECT_EQ(m_client.GetRemoteUserCount(), 2);
  EXPECT_EQ(User(0)->m_presentMask, 1u);
}

TEST_F(RemoteUsersTest, TruncatedItemEndsTheSequence) {
  net::ServerUserInfoChange::Builder builder;
  builder.Add(1, 0, 0, 0, 0, "bob", "bass");
  builder.Add(1, 1, 0, 0, 0, "bob", "keys");
  // Taken out by hand so that the size can be cut before sending. Deliver releases the message
  // through Send, so msg must not be used after it.
  net::NetMessage* msg = builder.Take();
  // Cut the second item inside its channel name: it and nothing behind it counts.
  msg->SetSize(msg->GetSize() - 2);
  Deliver(msg);
  EXPECT_EQ(UsermasksFor("bob"), (std::vector<uint32_t>{1}));
  ASSERT_EQ(m_client.GetRemoteUserCount(), 1);
  EXPECT_EQ(User(0)->m_presentMask, 1u);
}

TEST_F(RemoteUsersTest, EnumeratesPresentChannels) {
  m_client.m_autoSubscribe = 0;
  Items({{1, 1, "bob", "a"}, {1, 3, "bob", "b"}});
  ASSERT_EQ(User(0)->m_presentMask, 0b1010u);
  // The second argument counts through the present channels and the result is the channel's index:
  // with bits 1 and 3 set, position 0 gives 1, position 1 gives 3 and position 2 gives -1.
  EXPECT_EQ(m_client.EnumRemoteUserChannels(0, 0), 1);
  EXPECT_EQ(m_client.EnumRemoteUserChannels(0, 1), 3);
  EXPECT_EQ(m_client.EnumRemoteUserChannels(0, 2), -1);
  EXPECT_EQ(m_client.EnumRemoteUserChannels(0, -1), -1);
  EXPECT_EQ(m_client.EnumRemoteUserChannels(0, 32), -1);
  EXPECT_EQ(m_client.EnumRemoteUserChannels(1, 0), -1);
}

TEST_F(RemoteUsersTest, UnsubscribeSendsTheRestAndEmptiesTheSlots) {
  Items({{1, 0, "bob", "a"}, {1, 1, "bob", "b"}, {1, 2, "bob", "c"}});
  EXPECT_EQ(UsermasksFor("bob"), (std::vector<uint32_t>{7}));
  engine::RemoteChannel& channel = User(0)->m_channels[2];
  {
    platform::LockGuard lock(IntervalClientTestPeer::RemoteLock(m_client));
    channel.m_playing = std::make_unique<engine::IntervalPlayback>();
    channel.m_playing->m_peak = 0.25;
    channel.m_next = std::make_unique<engine::IntervalPlayback>();
    channel.m_afterNext = std::make_unique<engine::IntervalPlayback>();
  }
  EXPECT_EQ(m_client.GetRemoteChannelPeak(0, 2), 0.25);

  Set(0, 0, true, true);  // already subscribed
  Set(0, 2, true, false);
  // One mask for two calls: the first asked for what was already so and sent nothing, the second
  // took bit 2 out of 7, leaving 3.
  EXPECT_EQ(UsermasksFor("bob"), (std::vector<uint32_t>{0b011}));
  EXPECT_EQ(User(0)->m_subscribedMask, 0b011u);
  EXPECT_EQ(channel.m_playing, nullptr);
  EXPECT_EQ(channel.m_next, nullptr);
  EXPECT_EQ(channel.m_afterNext, nullptr);
  EXPECT_EQ(m_client.GetRemoteChannelPeak(0, 2), 0.0);

  Set(0, 2, true, true);
  EXPECT_EQ(UsermasksFor("bob"), (std::vector<uint32_t>{0b111}));
  // Channels that are not present, and users that do not exist, change nothing.
  Set(0, 5, true, true, true, 0.1f);
  Set(3, 0, true, false);
  EXPECT_TRUE(UsermasksFor("bob").empty());
  EXPECT_EQ(User(0)->m_channels[5].m_volume.load(), 1.0f);
}

TEST_F(RemoteUsersTest, VolumePanAndMuteAreStoredPerChannel) {
  Items({{1, 0, "bob", "a"}, {1, 1, "bob", "b"}});
  UsermasksFor("bob");
  Set(0, 1, false, false, true, 0.5f, true, -0.75f, true, true);
  bool subscribed = false, muted = false;
  float volume = 0, pan = 0;
  ASSERT_STREQ(m_client.GetRemoteChannelInfo(0, 1, &subscribed, &volume, &pan, &muted), "b");
  EXPECT_TRUE(subscribed);
  EXPECT_EQ(volume, 0.5f);
  EXPECT_EQ(pan, -0.75f);
  EXPECT_TRUE(muted);
  EXPECT_EQ(User(0)->m_muteMask.load(), 2u);
  // Volume and pan are passed as 0 with their flags false, so a client that ignored the flags
  // would show a volume of 0 below.
  Set(0, 1, false, false, false, 0, false, 0, true, false);
  EXPECT_EQ(User(0)->m_muteMask.load(), 0u);
  EXPECT_EQ(User(0)->m_channels[1].m_volume.load(), 0.5f) << "unflagged values stay";
}

TEST_F(RemoteUsersTest, RemoteSoloBitFollowsEverySoloMask) {
  Items({{1, 0, "bob", "a"}, {1, 1, "bob", "b"}, {1, 0, "carol", "c"}});
  TrafficUntilFence();
  // Bit 1 stands for local solos and bit 0 for remote ones, so the value is expected to move
  // between 2 and 3 through this test.
  IntervalClientTestPeer::SoloActive(m_client) = 2;  // a local solo, which none of this touches
  Solo(0, 0, true);
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(m_client).load(), 3);
  Solo(1, 0, true);
  Solo(0, 0, false);
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(m_client).load(), 3) << "carol still solos";
  Solo(1, 0, false);
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(m_client).load(), 2);

  // A soloed channel that goes away takes the bit with it; so does its user.
  Solo(0, 1, true);
  Items({{0, 1, "bob", ""}});
  EXPECT_EQ(User(0)->m_soloMask.load(), 0u);
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(m_client).load(), 2);
  Solo(0, 0, true);
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(m_client).load(), 3);
  // This was bob's last channel, so he goes too and User(0) is now carol; what remains to check is
  // the client's own bit.
  Items({{0, 0, "bob", ""}});
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(m_client).load(), 2);
}

TEST_F(RemoteUsersTest, EmptyIntervalQuietsThePendingSlot) {
  Items({{1, 1, "bob", "a"}});
  UsermasksFor("bob");
  engine::RemoteChannel& channel = User(0)->m_channels[1];
  auto owned = std::make_unique<engine::IntervalPlayback>();
  engine::IntervalPlayback* next = owned.get();
  {
    platform::LockGuard lock(IntervalClientTestPeer::RemoteLock(m_client));
    channel.m_next = std::move(owned);
    channel.m_afterNext = std::make_unique<engine::IntervalPlayback>();
  }
  const net::ChannelGuid none;
  // Ignored: unknown user, channel index beyond 31.
  Deliver(net::ServerIntervalBegin::Build(none, 0, 0, 1, "nobody"));
  // Taken modulo 32, index 33 would land on channel 1, the one under test, and empty m_afterNext;
  // the check below would catch that.
  Deliver(net::ServerIntervalBegin::Build(none, 0, 0, 33, "bob"));
  EXPECT_NE(channel.m_afterNext, nullptr);

  Deliver(net::ServerIntervalBegin::Build(none, 0, 0, 1, "bob"));
  EXPECT_EQ(channel.m_next.get(), next);
  // m_next was already taken, so the empty interval falls to the slot behind it, which is emptied.
  EXPECT_EQ(channel.m_afterNext, nullptr);
}

TEST_F(RemoteUsersTest, DisconnectRemovesEveryUser) {
  Items({{1, 0, "bob", "a"}, {1, 0, "carol", "b"}});
  Solo(0, 0, true);
  m_client.TakeUserListChanged();
  m_client.Disconnect();
  EXPECT_EQ(m_client.GetRemoteUserCount(), 0);
  EXPECT_TRUE(m_client.TakeUserListChanged());
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(m_client).load() & 1, 0);
  m_client.TakeUserListChanged();
  m_client.Disconnect();
  EXPECT_FALSE(m_client.TakeUserListChanged()) << "no users, no change";
}

}  // namespace
}  // namespace enginetest
