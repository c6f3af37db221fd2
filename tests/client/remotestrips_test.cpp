// Remote strips following the users a server reports, against the engine on
// a real loopback connection. A user whose name the key sanitising changes
// is still found: the look-up compares sanitised names.
#include <gtest/gtest.h>

#include <tuple>

#include "client/mixerlist.h"
#include "client/remotestripmodel.h"
#include "client/remoteuserkey.h"
#include "client/striptargets.h"
#include "engine/session.h"
#include "testmixer.h"

using namespace guiclient;
using namespace guiclienttest;

namespace {

class RemoteStripsTest : public enginetest::SessionTest {
 protected:
  void SetUp() override {
    LogIn();
    m_store.SetString("public data/Channels had", "*");
    m_list = std::make_unique<MixerList>(m_client, m_maker, &m_device, &m_store);
    m_list->Initialise();
  }
  void TearDown() override { m_list.reset(); }

  // One user-info change from the server: active, channel index, user,
  // channel name per entry.
  void Items(std::initializer_list<std::tuple<int, int, const char*, const char*>> items) {
    net::ServerUserInfoChange::Builder builder;
    for (const auto& [active, channel, user, name] : items) builder.Add(active, channel, 0, 0, 0, user, name);
    Deliver(builder.Take());
  }
  // What the main window's engine timer does when the user list changed,
  // then the message loop's deferred calls.
  void UserListChanged() {
    m_list->FollowRemoteUsers();
    m_list->Strips().RunDeferred();
  }
  std::vector<std::string> RemoteStrips() { return Names(m_list->Strips().OfKind(kStripRemote)); }

  toolkit::ConfigStore m_store;
  AudioStreamer* m_device = nullptr;
  StripLog m_log;
  TestMaker m_maker{m_log};
  std::unique_ptr<MixerList> m_list;
};

using Names_ = std::vector<std::string>;

}  // namespace

TEST(RemoteUserKey, SanitisingKeepsLettersDigitsBlanksAndAFewMarks) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"bob", "bob"},
      {"a b@c-d_e.f", "a b@c-d_e.f"},
      {"al/ice", "al_ice"},
      {"x:y\\z", "x_y_z"},
      {"%s%n", "_s_n"},
      {"\xc3\xa9t\xc3\xa9", "__t__"},  // each byte of a non-ASCII letter
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteUserKey(c.name), c.key) << c.name;
  EXPECT_EQ(RemoteUserKey(nullptr), "");
}

TEST_F(RemoteStripsTest, AUserWhoseNameIsSanitisedKeepsAWorkingStrip) {
  Items({{1, 0, "bob", "bass"}, {1, 1, "bob", "keys"}, {1, 0, "al/ice", "gtr"}});
  UserListChanged();
  EXPECT_EQ(RemoteStrips(), (Names_{"bob/0", "bob/1", "al_ice/0"}));
  EXPECT_EQ(m_log.refreshes, 3);

  const int alice = FindRemoteUserByKey(m_client, "al_ice");
  ASSERT_GE(alice, 0);
  EXPECT_STREQ(m_client.GetRemoteUser(alice), "al/ice");
  RemoteStripTarget target(m_client, "al_ice", 0);
  target.setVolume(0.25f);
  target.setMute(true);
  float volume = 0;
  bool muted = false;
  ASSERT_STREQ(m_client.GetRemoteChannelInfo(alice, 0, nullptr, &volume, nullptr, &muted), "gtr");
  EXPECT_EQ(volume, 0.25f);
  EXPECT_TRUE(muted);
  EXPECT_GE(target.getPeak(), 0) << "her channel has a meter";

  // The next change of the user list keeps her strip: she is still there.
  Items({{1, 2, "bob", "drums"}});
  UserListChanged();
  EXPECT_EQ(RemoteStrips(), (Names_{"bob/0", "bob/1", "al_ice/0", "bob/2"}));
  EXPECT_TRUE(m_log.destroyed.empty());
}

TEST_F(RemoteStripsTest, StripsGoWithTheirUsersAtTheNextChange) {
  Items({{1, 0, "bob", "bass"}, {1, 0, "carol", "drums"}, {1, 3, "carol", "sax"}});
  UserListChanged();
  EXPECT_EQ(RemoteStrips(), (Names_{"bob/0", "carol/0", "carol/3"}));
  Items({{0, 0, "carol", ""}, {0, 3, "carol", ""}});
  ASSERT_EQ(m_client.GetRemoteUserCount(), 1);
  EXPECT_EQ(RemoteStrips().size(), 3u) << "nothing goes before the change is followed";
  m_list->FollowRemoteUsers();
  EXPECT_EQ(RemoteStrips().size(), 3u) << "removal waits for the message loop";
  m_list->Strips().RunDeferred();
  EXPECT_EQ(RemoteStrips(), (Names_{"bob/0"}));
  EXPECT_EQ(m_log.destroyed, (Names_{"carol/0", "carol/3"}));
  RemoteStripTarget gone(m_client, "carol", 0);
  EXPECT_EQ(gone.getPeak(), -1);
  gone.setVolume(0.5f);  // addresses nothing
}

TEST_F(RemoteStripsTest, OnlyAConnectedEngineAddsStrips) {
  Items({{1, 0, "bob", "bass"}});
  m_client.Disconnect();
  ASSERT_NE(m_client.GetStatus(), 0);
  UserListChanged();
  EXPECT_TRUE(RemoteStrips().empty());
}

TEST_F(RemoteStripsTest, AStripTakesSubscriptionMuteAndSoloFromTheEngineButKeepsItsLevels) {
  Items({{1, 0, "al/ice", "gtr"}});
  const int alice = FindRemoteUserByKey(m_client, "al_ice");
  ASSERT_GE(alice, 0);
  m_client.SetRemoteChannelInfo(alice, 0, false, false, true, 0.25f, true, 0.5f, false, false, true, true);
  RemoteStripModel strip(m_client, "al_ice", 0, &m_store);
  EXPECT_EQ(strip.m_channelName.Get(), "gtr");
  EXPECT_EQ(strip.m_keyText.Get(), "al_ice");
  EXPECT_EQ(strip.m_number.Get(), "01");
  EXPECT_TRUE(strip.m_subscribe.Get()) << "the engine subscribed on its own";
  EXPECT_TRUE(strip.ControlsEnabled());
  EXPECT_TRUE(strip.m_mix.m_solo.Get());
  strip.ApplyStored();
  float volume = 0, pan = 0;
  m_client.GetRemoteChannelInfo(alice, 0, nullptr, &volume, &pan);
  EXPECT_NEAR(volume, 0.469, 0.0005) << "the strip's stored volume, not the engine's";
  EXPECT_EQ(pan, 0.0f);

  strip.m_subscribe.Set(false);
  bool subscribed = true;
  m_client.GetRemoteChannelInfo(alice, 0, &subscribed);
  EXPECT_FALSE(subscribed);
  EXPECT_FALSE(strip.ControlsEnabled()) << "sliders, mute, solo, meter and name fields are disabled";
  std::string stored;
  EXPECT_TRUE(m_store.Get("public data/remote user settings/al_ice/channel 00/subscribe", stored));
  EXPECT_EQ(stored, "0");

  Items({{1, 2, "bob", "bass"}});
  RemoteStripModel bobs(m_client, "bob", 2, &m_store);
  EXPECT_LT(strip.SortKey(), bobs.SortKey()) << "she came first";

  // Once she has gone the strip keeps what it shows and changes nothing.
  Items({{0, 0, "al/ice", ""}});
  strip.Refresh();
  strip.m_subscribe.Set(true);
  EXPECT_EQ(strip.m_channelName.Get(), "gtr");
  EXPECT_EQ(strip.UserIndex(), -1);
}

TEST_F(RemoteStripsTest, TheIntervalBarFollowsTheEnginesClock) {
  // Before the first interval the bar stands at its start.
  EXPECT_EQ(IntervalBarValue(m_client, 50), 0);
  // 60 BPM, 1 BPI: intervals of 1000 frames on a 1000 Hz device. (A length
  // of 0, which no engine has, is the bar's own case.)
  Deliver(net::ServerConfigChange::Build(60, 1));
  const struct {
    int frames, current, shown;
  } cases[] = {{250, 0, 25}, {749, 0, 99}, {501, 0, 50}};
  for (const auto& c : cases) {
    PlaySilence(c.frames, 1000);
    int position = 0, length = 0;
    m_client.GetIntervalPosition(&position, &length);
    EXPECT_EQ(IntervalBarValue(m_client, c.current), c.shown) << position << "/" << length;
  }
  m_client.Disconnect();
  EXPECT_EQ(IntervalBarValue(m_client, 50), 0) << "not connected";
}
