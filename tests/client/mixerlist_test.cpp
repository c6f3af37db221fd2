// The channel list's strips at start, the local channels it adds and
// remembers in "Channels had", its list commands and context menus.
#include "client/mixerlist.h"

#include <gtest/gtest.h>

#include "engine/session.h"
#include "support/intervalclientpeer.h"
#include "testmixer.h"

using engine::IntervalClientTestPeer;

using namespace guiclient;
using namespace guiclienttest;

namespace {

// Over an engine that a scripted server can log in, with its channel limit.
class MixerListTest : public enginetest::SessionTest {
 protected:
  // Builds a list over the fixture's engine, device pointer and store. Calling it again in the
  // same test plays the program's next start, since the store keeps what the previous list wrote.
  std::unique_ptr<MixerList> Start() {
    auto list = std::make_unique<MixerList>(m_client, m_maker, &m_device, &m_store);
    list->Initialise();
    return list;
  }
  std::string Stored(const char* name) {
    // Stays as it is when the store has no such setting, which tells a setting never written from
    // one stored empty.
    std::string value = "(none)";
    m_store.Get((std::string("public data/") + name).c_str(), value);
    return value;
  }
  // Index and source of every local channel the engine holds.
  std::vector<std::pair<int, int>> EngineChannels() {
    // Filled in index order whatever order the channels were added in, so tests can compare whole
    // lists and take back() as the highest index.
    std::vector<std::pair<int, int>> channels;
    for (int i = 0; i < 32; ++i) {
      int source = 0;
      if (m_client.GetLocalChannelInfo(i, &source)) channels.emplace_back(i, source);
    }
    return channels;
  }
  // Plays the end of the program. The channels are saved while the list still exists; the engine
  // belongs to the fixture and outlives the list, so its channels are deleted by hand, or the next
  // Start would find them beside the restored ones.
  void Quit(std::unique_ptr<MixerList>& list) {
    list->SaveChannelsHad();
    list.reset();
    for (int i = 0; i < 32; ++i) m_client.DeleteLocalChannel(i);  // the engine goes with the program
  }

  toolkit::ConfigStore m_store;
  // Null stands for no device. The list is given this pointer's address, so a test that wants
  // inputs sets it before Start.
  AudioStreamer* m_device = nullptr;
  // Declared before m_maker, which is initialised with it; members are built in the order of
  // declaration.
  StripLog m_log;
  TestMaker m_maker{m_log};
};

using Channels = std::vector<std::pair<int, int>>;

}  // namespace

TEST_F(MixerListTest, FirstRunHasEveryStripAndOneFxOnlyChannel) {
  auto list = Start();
  EXPECT_EQ(Names(list->Strips().OfKind(kAnyStripKind)),
            (std::vector<std::string>{"master", "metronome", "Local channels", "local 0", "Remote channels",
                                      "interval bar"}));
  EXPECT_EQ(EngineChannels(), (Channels{{0, -1}})) << "no device at start: fx only";
  EXPECT_STREQ(m_client.GetLocalChannelInfo(0), "chan");
  EXPECT_EQ(IntervalClientTestPeer::LocalChannels(m_client).at(0)->m_volume, 1.0f);
  EXPECT_EQ(Stored("Channels had"), "(none)") << "written only when the list goes";
  Quit(list);
  EXPECT_EQ(Stored("Channels had"), "0,-1");
}

// Pieces are "index,source", separated by '|'. A star says that having no channels is intended, so
// no default one is made. The automatic add afterwards takes the lowest free index: 1 when 0 and 3
// are in use, 0 when just 2 is.
TEST_F(MixerListTest, ChannelsHadRestoresItsChannels) {
  struct Case {
    const char* had;
    Channels restored;
    int nextIndex;  // of an automatic add afterwards
  } cases[] = {
      {"0,0|3,1", {{0, 0}, {3, 1}}, 1},
      {"*", {}, 0},
      {"*|2,0", {{2, 0}}, 0},           // pieces count before the star
      {"junk|2,5||7", {{2, 5}}, 0},     // what does not read as two numbers is skipped
      {"junk", {{0, -1}}, 1},           // nothing restored and no star: one new channel
      {"", {{0, -1}}, 1},
      {"40,0|1,-1", {{1, -1}}, 0},      // index 40 is beyond the channels
      {"-1,-2", {{0, -1}}, 1},          // automatic index and source, as stored
      {"99999999999,0|1,0", {{1, 0}}, 0},  // a number beyond int does not read
  };
  for (const Case& c : cases) {
    // Set anew for each case, because Quit overwrites it with the channels of the case before.
    m_store.SetString("public data/Channels had", c.had);
    auto list = Start();
    EXPECT_EQ(EngineChannels(), c.restored) << c.had;
    EXPECT_EQ(list->Strips().CountOfKind(kStripLocal), static_cast<int>(c.restored.size())) << c.had;
    EXPECT_EQ(list->addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource), c.nextIndex) << c.had;
    Quit(list);
  }
}

TEST_F(MixerListTest, TheLastChannelRemovedStaysRemovedNextTime) {
  auto list = Start();
  list->RemoveLocalChannel(list->Strips().OfKind(kStripLocal).at(0));
  // The removal is finished by the deferred work, so the strips and the engine are checked after
  // it has run.
  list->Strips().RunDeferred();
  EXPECT_EQ(list->Strips().CountOfKind(kStripLocal), 0);
  EXPECT_TRUE(EngineChannels().empty());
  Quit(list);
  // The star keeps an emptied list apart from a first run, which would get a new channel.
  EXPECT_EQ(Stored("Channels had"), "*");
  list = Start();
  EXPECT_EQ(list->Strips().CountOfKind(kStripLocal), 0);
  EXPECT_TRUE(EngineChannels().empty());
}

TEST_F(MixerListTest, SavedChannelsComeBackAsTheyWere) {
  // Starts with no channels, so the three added below are the whole list.
  m_store.SetString("public data/Channels had", "*");
  NamedInputs inputs({"in 1", "in 2", "in 3", "in 4"});
  m_device = &inputs;
  auto list = Start();
  list->addLocalChannel(5, 3);
  // Takes the lowest free index, 0, and the first unused input, also 0, as channel 5 uses input 3.
  // The saved string is therefore in index order, "0,0|2,-1|5,3", not in the order of adding.
  list->addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource);
  list->addLocalChannel(2, -1);
  Quit(list);
  EXPECT_EQ(Stored("Channels had"), "0,0|2,-1|5,3");
  list = Start();
  EXPECT_EQ(EngineChannels(), (Channels{{0, 0}, {2, -1}, {5, 3}}));
}

TEST_F(MixerListTest, AnAutomaticSourceIsTheFirstInputNoChannelUses) {
  struct Case {
    const char* what;
    std::vector<std::string> inputs;  // none: no device
    int source;
  } cases[] = {
      {"a third input", {"L", "R", "3"}, 2},
      {"two inputs, both taken", {"L", "R"}, -1},
      {"no device", {}, -1},
  };
  for (const Case& c : cases) {
    // Inputs 0 and 1 are taken before each add, so a third input gives source 2, and without one
    // the new channel is fx only, -1.
    m_store.SetString("public data/Channels had", "0,0|1,1");
    NamedInputs inputs(c.inputs);
    m_device = c.inputs.empty() ? nullptr : &inputs;
    auto list = Start();
    EXPECT_EQ(list->addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource), 2) << c.what;
    EXPECT_EQ(EngineChannels().back(), std::make_pair(2, c.source)) << c.what;
    Quit(list);
  }
  // A gap in the used inputs is filled first; an fx-only channel uses none.
  m_store.SetString("public data/Channels had", "0,1|1,-1");
  // Channel 0 uses input 1 and channel 1 uses none, which leaves input 0 for the new channel.
  NamedInputs inputs({"L", "R"});
  m_device = &inputs;
  auto list = Start();
  list->addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource);
  EXPECT_EQ(EngineChannels(), (Channels{{0, 1}, {1, -1}, {2, 0}}));
}

TEST_F(MixerListTest, NoChannelBeyondTheEnginesLimitOrIndex31) {
  m_store.SetString("public data/Channels had", "*");
  // The 2 is the channel limit: indexes 0 and 1 are given out, then the third add returns -1 and
  // makes no strip.
  LogIn(0, "alice", 2);
  auto list = Start();
  EXPECT_EQ(list->addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource), 0);
  EXPECT_EQ(list->addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource), 1);
  EXPECT_EQ(list->addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource), -1);
  EXPECT_EQ(list->Strips().CountOfKind(kStripLocal), 2);
  // A server without a limit: 32.
  m_peer.Drop();
  LogIn();
  // Index 32 is refused although there is room, as the indexes run from 0 to 31.
  EXPECT_EQ(list->addLocalChannel(32, 0), -1);
  // Channels 0 and 1 are still there after the new login, so thirty more fill all 32 places.
  for (int i = 2; i < 32; ++i) list->addLocalChannel(MixerList::kAutoIndex, -1);
  EXPECT_EQ(list->Strips().CountOfKind(kStripLocal), 32);
  EXPECT_EQ(list->addLocalChannel(MixerList::kAutoIndex, -1), -1);
  EXPECT_EQ(EngineChannels().size(), 32u);
}

// The steps share one list, so their order matters: each show command flips its strip and stores
// the new state at once. Master and metronome start shown, so their first command hides them; the
// session controls start hidden.
TEST_F(MixerListTest, ListCommandsShowAndHideTheOptionalStrips) {
  m_store.SetString("public data/Channels had", "*");
  auto list = Start();
  struct Step {
    int command;
    uint32_t kind;
    int count;
    const char* setting;
    const char* stored;
  } steps[] = {
      {kListShowMaster, kStripMaster, 0, "Master showing", "0"},
      {kListShowMaster, kStripMaster, 1, "Master showing", "1"},
      {kListShowMetronome, kStripMetronome, 0, "Metronome showing", "0"},
      {kListShowSessionControls, kStripSessionControls, 1, "Audio controls showing", "1"},
      {kListShowSessionControls, kStripSessionControls, 0, "Audio controls showing", "0"},
      {kListAddLocalChannel, kStripLocal, 1, "Channels had", "*"},  // written at the end only
      {kListAddLocalChannel, kStripLocal, 2, "Channels had", "*"},  // written at the end only
  };
  for (const Step& s : steps) {
    list->RunListCommand(s.command);
    EXPECT_EQ(list->Strips().CountOfKind(s.kind), s.count) << s.command;
    EXPECT_EQ(Stored(s.setting), s.stored) << s.command;
  }
  const int strips = list->Strips().Count();
  // Unknown command numbers are ignored, leaving the strip count as it was.
  for (int unknown : {4, -1, -1001, 999}) list->RunListCommand(unknown);
  EXPECT_EQ(list->Strips().Count(), strips);
  // The next start follows what was stored.
  list.reset();
  list = Start();
  EXPECT_EQ(list->Strips().CountOfKind(kStripMaster), 1);
  EXPECT_EQ(list->Strips().CountOfKind(kStripMetronome), 0);
  EXPECT_EQ(list->Strips().CountOfKind(kStripSessionControls), 0) << "never shown at start";
}

TEST_F(MixerListTest, HiddenStripsAtStartAndMeterAndDeviceFanOut) {
  m_store.SetString("public data/Master showing", "0");
  // This setting governs the strip named "interval bar", which is missing from the names below.
  m_store.SetString("public data/Sweep showing", "0");
  m_store.SetString("public data/Channels had", "0,-1|1,-1");
  auto list = Start();
  EXPECT_EQ(Names(list->Strips().OfKind(kAnyStripKind)),
            (std::vector<std::string>{"metronome", "Local channels", "local 0", "local 1", "Remote channels"}));
  list->RefreshMeters();
  // One refresh for each of the five strips listed above, the two headings included.
  EXPECT_EQ(m_log.meterRefreshes, 5);
  list->DeviceChanged();
  EXPECT_EQ(m_log.deviceChanges, 2) << "local strips only";
}
