// The strip column: order, lazy sorting, layout with the interval bar at the
// bottom edge, and removal now or once the message loop runs again.
#include "client/striporder.h"

#include <gtest/gtest.h>

#include "teststrips.h"

using namespace guiclient;
using guiclienttest::Names;
using guiclienttest::StripLog;
using guiclienttest::TestStrip;

namespace {

class StripListTest : public ::testing::Test {
 protected:
  StripListTest() {
    m_list.m_postDeferred = [this] { ++m_posted; };
    m_list.m_relayout = [this] { ++m_relayouts; };
  }
  TestStrip* Add(uint32_t kind, const char* name, int height, int channel = -1, int64_t sortKey = -1) {
    return static_cast<TestStrip*>(m_list.Add(std::make_unique<TestStrip>(m_log, kind, name, height, channel, "", sortKey)));
  }

  StripLog m_log;
  int m_posted = 0;
  int m_relayouts = 0;
  StripList m_list;  // last: its strips write to m_log when it goes
};

}  // namespace

TEST(StripKind, TopByteOrdersTheColumn) {
  struct Row {
    uint32_t kind;
    int order;
    const char* tag;
  } rows[] = {
      {kStripMaster, 0, "mst"},      {kStripMetronome, 10, "mtr"},   {kStripSessionControls, 20, "aud"},
      {kStripLocalLabel, 30, "sep"}, {kStripLocal, 40, "lch"},       {kStripRemoteLabel, 50, "sep"},
      {kStripRemote, 60, "chn"},     {kStripIntervalBar, 70, "swp"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(StripOrderByte(r.kind), r.order) << r.tag;
    const char tag[4] = {char(r.kind >> 16), char(r.kind >> 8), char(r.kind), 0};
    EXPECT_STREQ(tag, r.tag);
  }
  EXPECT_EQ(StripOrderByte(0x80000000u), -128) << "the order byte is signed";
}

TEST_F(StripListTest, OrderIsKindThenSortKeyWhateverTheInsertionOrder) {
  Add(kStripIntervalBar, "bar", 20);
  Add(kStripRemote, "bob/1", 60, 1, RemoteStripSortKey(0, 1));
  Add(kStripLocal, "local 3", 80, 3);
  Add(kStripRemoteLabel, "remote label", 16);
  Add(kStripRemote, "amy/0", 60, 0, RemoteStripSortKey(1, 0));
  Add(kStripRemote, "bob/0", 60, 0, RemoteStripSortKey(0, 0));
  Add(kStripLocal, "local 0", 80, 0);
  Add(kStripLocalLabel, "local label", 16);
  Add(kStripMetronome, "metronome", 50);
  Add(kStripMaster, "master", 70);
  Add(kStripSessionControls, "session", 40);
  EXPECT_EQ(Names(m_list.OfKind(kAnyStripKind)),
            (std::vector<std::string>{"master", "metronome", "session", "local label", "local 0", "local 3",
                                      "remote label", "bob/0", "bob/1", "amy/0", "bar"}));
  EXPECT_EQ(Names(m_list.OfKind(kStripRemote)), (std::vector<std::string>{"bob/0", "bob/1", "amy/0"}));
  EXPECT_EQ(m_list.CountOfKind(kStripLocal), 2);
  EXPECT_EQ(m_list.CountOfKind(kAnyStripKind), 11);
}

TEST_F(StripListTest, SortsOnlyWhenAnAdditionStandsBeforeTheLast) {
  Add(kStripMaster, "master", 70);
  Add(kStripLocal, "local 0", 80, 0);
  EXPECT_FALSE(m_list.NeedsSort()) << "appended in order";
  Add(kStripLocal, "local 1", 80, 1);
  EXPECT_FALSE(m_list.NeedsSort());
  Add(kStripMetronome, "metronome", 50);
  EXPECT_TRUE(m_list.NeedsSort());
  EXPECT_EQ(static_cast<TestStrip*>(m_list.At(1))->Name(), "metronome") << "reading by index sorts first";
  EXPECT_FALSE(m_list.NeedsSort());
  EXPECT_EQ(m_list.At(4), nullptr);
  EXPECT_EQ(m_list.At(-1), nullptr);
  EXPECT_EQ(m_relayouts, 4) << "every addition lays the list out again";
}

TEST_F(StripListTest, TheIntervalBarIsPinnedToTheVisibleBottom) {
  TestStrip* master = Add(kStripMaster, "master", 70);
  TestStrip* bar = Add(kStripIntervalBar, "bar", 20);
  TestStrip* label = Add(kStripLocalLabel, "local label", 16);
  TestStrip* local = Add(kStripLocal, "local 0", 80, 0);
  const StripRect client{0, 0, 400, 300};
  // Every strip takes its height and one pixel after it; one pixel is kept
  // free on the right and at the top.
  EXPECT_EQ(m_list.Layout(client, 0), 71 + 21 + 17 + 81);
  EXPECT_EQ(master->m_rect, (StripRect{0, 1, 399, 71}));
  EXPECT_EQ(label->m_rect, (StripRect{0, 72, 399, 88}));
  EXPECT_EQ(local->m_rect, (StripRect{0, 89, 399, 169}));
  EXPECT_EQ(bar->m_rect, (StripRect{0, 280, 399, 300}));
  // Scrolled by 50: the others move up, the bar stays.
  m_list.Layout(client, 50);
  EXPECT_EQ(master->m_rect, (StripRect{0, -49, 399, 21}));
  EXPECT_EQ(local->m_rect, (StripRect{0, 39, 399, 119}));
  EXPECT_EQ(bar->m_rect, (StripRect{0, 280, 399, 300}));
  // Logical pixels of a window whose client area does not start at 0.
  m_list.Layout({10, 5, 210, 105}, 0);
  EXPECT_EQ(master->m_rect, (StripRect{10, 6, 209, 76}));
  EXPECT_EQ(bar->m_rect, (StripRect{10, 85, 209, 105}));
}

TEST_F(StripListTest, DeferredRemovalWaitsForTheMessageLoop) {
  TestStrip* a = Add(kStripLocal, "local 0", 80, 0);
  Add(kStripLocal, "local 1", 80, 1);
  const int relayouts = m_relayouts;
  m_list.RemoveDeferred(a);
  m_list.RemoveDeferred(a);  // asked twice from two handlers
  EXPECT_EQ(m_posted, 1);
  EXPECT_EQ(m_list.Count(), 2) << "still there while its handler runs";
  EXPECT_TRUE(m_log.destroyed.empty());
  m_list.RunDeferred();
  EXPECT_EQ(m_log.destroyed, (std::vector<std::string>{"local 0"}));
  EXPECT_EQ(m_list.Count(), 1);
  EXPECT_EQ(m_relayouts, relayouts + 1);
  m_list.RunDeferred();  // a stray second call finds nothing to do
  EXPECT_EQ(m_log.destroyed.size(), 1u);
}

TEST_F(StripListTest, ARemovalDoneMeanwhileIsNotDoneAgain) {
  TestStrip* a = Add(kStripMaster, "master", 70);
  m_list.RemoveDeferred(a);
  m_list.Remove(a);  // the list command removes it at once
  EXPECT_EQ(m_log.destroyed, (std::vector<std::string>{"master"}));
  EXPECT_FALSE(m_list.IsRemovalPending(a));
  // A new strip may now live at the old address; the pending call must not
  // take it.
  Add(kStripMaster, "master again", 70);
  m_list.RunDeferred();
  EXPECT_EQ(m_log.destroyed, (std::vector<std::string>{"master"}));
  EXPECT_EQ(m_list.CountOfKind(kStripMaster), 1);
}

TEST_F(StripListTest, ImmediateRemovalRelaysOutFromTheMessageLoop) {
  TestStrip* a = Add(kStripMaster, "master", 70);
  TestStrip* b = Add(kStripMetronome, "metronome", 50);
  const int relayouts = m_relayouts;
  m_list.Remove(a);
  m_list.Remove(b);
  EXPECT_EQ(m_log.destroyed, (std::vector<std::string>{"master", "metronome"}));
  EXPECT_EQ(m_relayouts, relayouts) << "not while the caller is still at work";
  EXPECT_EQ(m_posted, 1);
  m_list.RunDeferred();
  EXPECT_EQ(m_relayouts, relayouts + 1);
}
