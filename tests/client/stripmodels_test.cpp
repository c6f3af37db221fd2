// The local and master strips' own settings and what they do in the engine.
#include <gtest/gtest.h>

#include "client/localstripmodel.h"
#include "client/masterstripmodel.h"
#include "client/mixerlist.h"
#include "engine/intervalclient.h"
#include "engine/session.h"
#include "support/intervalclientpeer.h"
#include "testmixer.h"

using engine::IntervalClientTestPeer;

using namespace guiclient;
using namespace guiclienttest;

namespace {

// A real engine and channel list, without a device at first. The three readers ask the engine and
// not the strip, so a check shows what was delivered.
class LocalStripModelTest : public ::testing::Test {
 protected:
  // With this entry Initialise makes no local channel: the first test calls it and then gets
  // channels 0 and 1 from its own additions.
  LocalStripModelTest() { m_store.SetString("public data/Channels had", "*"); }
  std::string Name(int channel) {
    const char* name = m_client.GetLocalChannelInfo(channel);
    return name ? name : "(none)";
  }
  int Source(int channel) {
    // -99 is no source, unlike -1 for fx only, so a call that writes nothing shows up in the
    // check.
    int source = -99;
    m_client.GetLocalChannelInfo(channel, &source);
    return source;
  }
  bool Broadcast(int channel) {
    bool broadcast = false;
    m_client.GetLocalChannelInfo(channel, nullptr, nullptr, &broadcast);
    return broadcast;
  }

  toolkit::ConfigStore m_store;
  engine::IntervalClient m_client;
  AudioStreamer* m_device = nullptr;
  StripLog m_log;
  TestMaker m_maker{m_log};
  // Declared last, as it refers to the members above. It is also destroyed first, and its strips
  // still write to m_log while they go.
  MixerList m_list{m_client, m_maker, &m_device, &m_store};
};

}  // namespace

TEST_F(LocalStripModelTest, TheStoredNameReplacesTheNewChannelsName) {
  m_store.SetString("public data/user settings/local/channel 01/name", "keys");
  m_list.Initialise();
  ASSERT_EQ(m_list.addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource), 0);
  ASSERT_EQ(m_list.addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource), 1);
  EXPECT_EQ(Name(0), "chan");
  LocalStripModel first(m_client, 0, &m_device, &m_store);
  LocalStripModel second(m_client, 1, &m_device, &m_store);
  first.ApplyStored();
  second.ApplyStored();
  // Channel 0 has no stored name, so the strip's default, unnamed, replaces the engine's chan.
  // Stored keys count channels from 0 and the number on the strip counts from 1: channel 01 is
  // shown as 02.
  EXPECT_EQ(Name(0), "unnamed");
  EXPECT_EQ(Name(1), "keys");
  EXPECT_EQ(first.m_number.Get(), "01");
  EXPECT_EQ(second.m_number.Get(), "02");
  EXPECT_NEAR(IntervalClientTestPeer::LocalChannels(m_client).at(0)->m_volume, 0.469, 0.0005)
      << "the stored volume replaces 1.0";
  EXPECT_TRUE(Broadcast(0));
}

TEST_F(LocalStripModelTest, NameAndTransmitReachTheEngineOnEveryEdit) {
  m_list.Initialise();
  m_list.addLocalChannel(0, 0);
  LocalStripModel strip(m_client, 0, &m_device, &m_store);
  strip.ApplyStored();
  for (const char* typed : {"g", "gu", "gui", "guitar"}) {
    strip.m_name.Set(typed);
    EXPECT_EQ(Name(0), typed);
  }
  strip.m_broadcasting.Set(false);
  EXPECT_FALSE(Broadcast(0));
  EXPECT_EQ(Name(0), "guitar");
  std::string stored;
  EXPECT_TRUE(m_store.Get("public data/user settings/local/channel 00/broadcasting", stored));
  EXPECT_EQ(stored, "0");
  strip.RefreshExtras();
  EXPECT_FALSE(Broadcast(0)) << "re-delivered as stored";
}

TEST_F(LocalStripModelTest, SourcesChosenFromTheMenu) {
  m_list.Initialise();
  m_list.addLocalChannel(0, 0);
  LocalStripModel strip(m_client, 0, &m_device, &m_store);
  EXPECT_EQ(strip.m_sourceText.Get(), "input #0");
  struct Step {
    int command;
    int source;
    const char* text;
  } steps[] = {
      {99, -1, "fx only"},   // "fx only" stores -1
      {103, 3, "input #3"},
      {50, 3, "input #3"},   // ids between do nothing
  };
  for (const Step& s : steps) {
    // 99 less 100 is -1, and 103 less 100 is 3. Command 50 does nothing, so its row repeats the
    // source of the row before, and the steps have to run in this order.
    EXPECT_EQ(strip.OnContextCommand(s.command).action,
              s.command >= 99 ? LocalStripCommand::kSetSource : LocalStripCommand::kNothing);
    EXPECT_EQ(Source(0), s.source) << s.command;
    EXPECT_EQ(strip.m_sourceText.Get(), s.text) << s.command;
  }
  EXPECT_TRUE(strip.ContextMenu(kStripMenuBase).at(1).submenu.at(3).checked) << "input 3 checked";

  // A device appears: the texts and the menu name its inputs.
  NamedInputs inputs({"L", "R", "Mic", "Line"});
  // The strip was given the address of this pointer, so it sees the device without being built
  // again. Its text follows once RefreshSourceText runs.
  m_device = &inputs;
  strip.RefreshSourceText();
  EXPECT_EQ(strip.m_sourceText.Get(), "03: Line");
  EXPECT_EQ(strip.ContextMenu(kStripMenuBase).at(1).submenu.at(3).text, "03: Line");

  // "Remove this channel" is the list's to carry out.
  EXPECT_EQ(strip.OnContextCommand(0).action, LocalStripCommand::kRemove);
  EXPECT_EQ(Source(0), 3);
}

TEST_F(LocalStripModelTest, EditFxOnlyWithTheSwitchOnAndTheProcessorLoaded) {
  m_list.Initialise();
  LocalStripModel strip(m_client, 0, &m_device, &m_store);
  std::vector<bool> fx;
  strip.m_target.m_onFx = [&](bool on) { fx.push_back(on); };
  // The argument says whether the processor is loaded. Loaded is not enough while the switch is
  // off, and the switch is not enough without the processor.
  EXPECT_FALSE(strip.EditFxEnabled(true));
  strip.m_mix.m_fx.Set(true);
  EXPECT_TRUE(strip.EditFxEnabled(true));
  EXPECT_FALSE(strip.EditFxEnabled(false));
  strip.m_mix.m_fx.Set(false);
  EXPECT_EQ(fx, (std::vector<bool>{true, false}));
}

// The master strip over an engine that a scripted server logs in and clocks.
class MasterStrip : public enginetest::SessionTest {};

TEST_F(MasterStrip, TheClockEveryOtherRefreshAndTheAudioSwitch) {
  toolkit::ConfigStore store;
  MasterStripModel master(m_client, &store);
  std::vector<bool> audio;
  master.m_onAudioEnabled = [&](bool on) { audio.push_back(on); };
  EXPECT_FALSE(master.m_audioEnabled.Get()) << "unticked at every start";
  // The first refresh leaves the clock empty and the second writes it. The check after playing
  // needs two refreshes for the same reason: the third one still shows the old time.
  master.RefreshMeters();
  EXPECT_EQ(master.m_timeText.Get(), "");
  master.RefreshMeters();
  EXPECT_EQ(master.m_timeText.Get(), "0:00.000 ");
  // 61.001 s played on a 1000 Hz device.
  LogIn();
  Deliver(net::ServerConfigChange::Build(120, 4));
  // 61001 samples at 1000 Hz are 61.001 s, shown as 1:01.001.
  PlaySilence(61001, 1000);
  master.RefreshMeters();
  EXPECT_EQ(master.m_timeText.Get(), "0:00.000 ");
  master.RefreshMeters();
  EXPECT_EQ(master.m_timeText.Get(), "1:01.001 ");
  master.m_audioEnabled.Set(true);
  master.m_audioEnabled.Set(false);
  EXPECT_EQ(audio, (std::vector<bool>{true, false}));
  EXPECT_TRUE(store.Entries().empty());
}

// Ticked means a device is open: the switch follows the application's
// streamer pointer, and following it calls nobody.
TEST_F(MasterStrip, TheAudioSwitchFollowsTheDevice) {
  struct OpenDevice : AudioStreamer {
    const char* InputChannelName(int) override { return nullptr; }
  } open;
  AudioStreamer* device = nullptr;
  toolkit::ConfigStore store;
  MasterStripModel master(m_client, &store, &device);
  std::vector<bool> asked;
  bool opens = false;
  // Plays the application's part: a request may open the device or fail. The switch follows the
  // pointer once this has returned, so with opens false the tick is gone again right after Set.
  master.m_onAudioEnabled = [&](bool on) {
    asked.push_back(on);
    device = on && opens ? &open : nullptr;
  };
  master.m_audioEnabled.Set(true);
  EXPECT_FALSE(master.m_audioEnabled.Get()) << "nothing opened";
  opens = true;
  master.m_audioEnabled.Set(true);
  EXPECT_TRUE(master.m_audioEnabled.Get());
  device = nullptr;  // closed by a disconnect, or it stopped
  master.RefreshMeters();
  EXPECT_FALSE(master.m_audioEnabled.Get());
  device = &open;  // opened by a connect
  master.RefreshMeters();
  EXPECT_TRUE(master.m_audioEnabled.Get());
  // Two requests, both from Set. The two refreshes moved the switch off and on without calling the
  // handler; otherwise a device just opened by a connect would be asked for again.
  EXPECT_EQ(asked, (std::vector<bool>{true, true}));
}
