// A strip's mixer settings reaching the engine, the texts beside the
// sliders, mute and solo excluding each other, the resets by click and the
// meter with its clip light.
#include "client/stripmix.h"

#include <gtest/gtest.h>

#include <deque>

#include "client/striptargets.h"
#include "engine/intervalclient.h"
#include "support/intervalclientpeer.h"
#include "toolkit/clientsettings.h"
#include "toolkit/configstore.h"

using engine::IntervalClientTestPeer;

using namespace guiclient;

namespace {

// One engine with local channel 0 and a target that writes to it. The tests set values on a strip
// and read them back from the engine's own channel, so they cover the whole way down.
class LocalStripTest : public ::testing::Test {
 protected:
  void SetUp() override { m_client.SetLocalChannelInfo(0, "chan", true, 0, false, 0, true, true); }
  const engine::LocalChannel& Channel() { return *IntervalClientTestPeer::LocalChannels(m_client).at(0); }

  toolkit::ConfigStore m_store;
  engine::IntervalClient m_client;
  LocalStripTarget m_target{m_client, 0};
};

// A signal for the meter: the peaks a test plays, one per refresh.
class PlayedPeaks : public StripTarget {
 public:
  // Each refresh takes one value off the front. Calling front() on an empty deque is undefined, so
  // a test has to queue at least as many peaks as it refreshes.
  std::deque<double> m_peaks;
  double getPeak() override {
    const double p = m_peaks.front();
    m_peaks.pop_front();
    return p;
  }
};

}  // namespace

TEST_F(LocalStripTest, ANewStripAppliesItsDefaults) {
  StripMix strip(toolkit::LocalStripPrefix(0), m_target, &m_store);
  EXPECT_EQ(strip.m_volumeText.Get(), "0.0") << "before the first application";
  strip.ApplyStored();
  EXPECT_NEAR(Channel().m_volume, 0.469, 0.0005);
  EXPECT_EQ(Channel().m_pan, 0.0f);
  // The expected texts fit 6 dB per doubling of the gain: 6 * log2(0.469) is -6.55, where 20 *
  // log10(0.469) would give -6.58.
  EXPECT_EQ(strip.m_volumeText.Get(), "-6.55 dB");
  EXPECT_EQ(strip.m_panText.Get(), "Center");
  EXPECT_TRUE(m_store.Entries().empty()) << "applying stores nothing";
}

TEST_F(LocalStripTest, StoredValuesReachTheEngineUnderTheStripsKeys) {
  m_store.SetString("public data/local/channel 00/volume", "63");
  m_store.SetString("public data/local/channel 00/pan", "0");
  m_store.SetString("public data/local/channel 00/mute", "1");
  StripMix strip(toolkit::LocalStripPrefix(0), m_target, &m_store);
  strip.ApplyStored();
  EXPECT_EQ(Channel().m_volume, 1.0f);
  EXPECT_EQ(Channel().m_pan, -1.0f);
  EXPECT_EQ(Channel().m_mute, 1);
  EXPECT_EQ(strip.m_panText.Get(), "100% l");

  // A change on the slider does two things at once: it reaches the engine and writes the entry,
  // unlike ApplyStored, which stores nothing. The word boost joins the text above 0 dB; at
  // position 63 the text is +0.00 dB without it.
  strip.m_volume.Set(80);
  EXPECT_NEAR(Channel().m_volume, 1.309, 0.001);
  EXPECT_EQ(strip.m_volumeText.Get(), "+2.33 dB\nboost");
  std::string stored;
  EXPECT_TRUE(m_store.Get("public data/local/channel 00/volume", stored));
  EXPECT_EQ(stored, "80");
}

TEST_F(LocalStripTest, AStoredValueBeyondTheSliderIsHeldToItsEnds) {
  m_store.SetString("public data/local/channel 00/volume", "500");
  m_store.SetString("public data/local/channel 00/pan", "-7");
  StripMix strip(toolkit::LocalStripPrefix(0), m_target, &m_store);
  strip.ApplyStored();
  // 500 ends at the slider's top, gain 16, which is four doublings and so +24.0 dB. Pan -7 is held
  // to 0, hence -1.0.
  EXPECT_NEAR(Channel().m_volume, 16.0, 0.001);
  EXPECT_EQ(strip.m_volumeText.Get(), "+24.0 dB\nboost");
  EXPECT_EQ(Channel().m_pan, -1.0f);
}

TEST_F(LocalStripTest, MuteAndSoloAreNeverOnTogether) {
  struct Case {
    const char* what;
    bool muteFirst, soloFirst;  // before the change
    bool changeMute;            // else the solo box changes
    bool to;
    bool mute, solo;            // afterwards, in the settings and the engine
  } cases[] = {
      {"mute while soloed", false, true, true, true, true, false},
      {"solo while muted", true, false, false, true, false, true},
      {"mute off keeps solo off", true, false, true, false, false, false},
      {"solo off keeps mute", true, false, false, false, true, false},
      {"mute alone", false, false, true, true, true, false},
      {"solo alone", false, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    toolkit::ConfigStore store;
    StripMix strip(toolkit::LocalStripPrefix(0), m_target, &store);
    // Mute first, then solo: switching solo on would clear a mute set before, and no case starts
    // with both. The assertion that follows shows that setting solo to false leaves the mute
    // alone.
    strip.m_mute.Set(c.muteFirst);
    strip.m_solo.Set(c.soloFirst);
    ASSERT_EQ(strip.m_mute.Get(), c.muteFirst) << c.what;
    if (c.changeMute) {
      strip.m_mute.Set(c.to);
    } else {
      strip.m_solo.Set(c.to);
    }
    EXPECT_EQ(strip.m_mute.Get() != 0, c.mute) << c.what;
    EXPECT_EQ(strip.m_solo.Get(), c.solo) << c.what;
    EXPECT_EQ(Channel().m_mute != 0, c.mute) << c.what;
    EXPECT_EQ(Channel().m_solo != 0, c.solo) << c.what;
    EXPECT_EQ((IntervalClientTestPeer::SoloActive(m_client).load() & 2) != 0, c.solo)
        << c.what << ": the engine's local solo";
  }
}

TEST_F(LocalStripTest, ClicksResetVolumeAndPan) {
  StripMix strip(toolkit::LocalStripPrefix(0), m_target, &m_store);
  strip.m_volume.Set(10);
  strip.m_pan.Set(90);
  strip.ClickVolumeText();
  strip.ClickPanText();
  // The click goes to 63, gain 1.0, and not back to the default position, whose gain is 0.469.
  EXPECT_EQ(strip.m_volume.Get(), 63);
  EXPECT_EQ(strip.m_pan.Get(), 50);
  EXPECT_EQ(Channel().m_volume, 1.0f);
  EXPECT_EQ(Channel().m_pan, 0.0f);
  EXPECT_EQ(strip.m_volumeText.Get(), "+0.00 dB");
}

TEST_F(LocalStripTest, NotConnectedMeansNoSignal) {
  StripMix strip(toolkit::LocalStripPrefix(0), m_target, &m_store);
  // The bar starts away from 0, so the check shows that the refresh clears it.
  strip.m_meterBar.Set(60);
  strip.RefreshMeters();
  EXPECT_EQ(strip.m_meterBar.Get(), 0);
  EXPECT_EQ(strip.m_levelText.Get(), "");
}

TEST(StripMeter, ClipLightAndFloorThroughTheStrip) {
  toolkit::ConfigStore store;
  PlayedPeaks signal;
  // One peak for each of the five refreshes. Both text checks follow two equal peaks, so they hold
  // whichever of the two refreshes wrote the text. 0.0 would be minus infinity in dB and is shown
  // at the floor, -120; 1.0 lights the clip light; 0.25 is two halvings, -12.00 dB.
  signal.m_peaks = {0.0, 0.0, 1.0, 0.25, 0.25};
  StripMix strip("Master", signal, &store);
  strip.RefreshMeters();
  strip.RefreshMeters();
  EXPECT_EQ(strip.m_levelText.Get(), "-120.00 dB");
  EXPECT_EQ(strip.m_meterBar.Get(), 0);
  EXPECT_EQ(strip.m_clipLight.Get(), 0);
  strip.RefreshMeters();
  EXPECT_EQ(strip.m_clipLight.Get(), 101);
  strip.RefreshMeters();
  EXPECT_EQ(strip.m_clipLight.Get(), 101) << "lit until clicked";
  strip.ClickClipLight();
  EXPECT_EQ(strip.m_clipLight.Get(), 0);
  strip.RefreshMeters();
  EXPECT_EQ(strip.m_clipLight.Get(), 0);
  EXPECT_EQ(strip.m_levelText.Get(), "-12.00 dB");
  EXPECT_TRUE(store.Entries().empty()) << "meter, texts and clip light are not persisted";
}

TEST(StageStrips, MasterAndMetronomeSetTheEnginesStages) {
  toolkit::ConfigStore store;
  engine::IntervalClient client;
  StageStripTarget master = StageStripTarget::Master(client);
  StageStripTarget metronome = StageStripTarget::Metronome(client);
  StripMix masterStrip("Master", master, &store);
  StripMix metronomeStrip("Metronome", metronome, &store);
  // Written after the strips were built and still picked up, because the value takes effect when
  // ApplyStored runs.
  store.SetString("public data/Metronome/mute", "1");
  masterStrip.ApplyStored();
  metronomeStrip.ApplyStored();
  EXPECT_NEAR(client.m_masterVolume.load(), 0.469, 0.0005);
  EXPECT_EQ(client.m_metronomeMute.load(), 1);
  EXPECT_EQ(client.m_masterMute.load(), 0);
  masterStrip.m_pan.Set(100);
  metronomeStrip.m_volume.Set(63);
  // This is the largest float below 1.0: position 100 stops just short of full right, while
  // position 0 is exactly -1.0.
  EXPECT_EQ(client.m_masterPan.load(), 0.99999994f);
  EXPECT_EQ(client.m_metronomePan.load(), 0.0f);
  EXPECT_EQ(client.m_metronomeVolume.load(), 1.0f);
  EXPECT_EQ(master.getPeak(), -1) << "not connected";
  EXPECT_EQ(metronome.getPeak(), -1) << "no meter";
}

TEST(RemoteStripTarget, AUserWhoIsGoneTakesNothing) {
  toolkit::ConfigStore store;
  engine::IntervalClient client;
  RemoteStripTarget target(client, "bob", 1);
  StripMix strip(toolkit::RemoteStripPrefix("bob", 1), target, &store);
  strip.ApplyStored();
  // There is no bob in this engine, so the target has nobody to hand the volume to. The entry is
  // written all the same, under his name and two-digit channel.
  strip.m_volume.Set(80);
  strip.RefreshMeters();
  EXPECT_EQ(target.getPeak(), -1);
  std::string stored;
  EXPECT_TRUE(store.Get("public data/remote user settings/bob/channel 01/volume", stored));
  EXPECT_EQ(stored, "80");
}
