// The context menus: the list's items, a strip's popup with its three id
// ranges, where a chosen id goes, and the local strip's source menu.
#include "client/stripmenu.h"

#include <gtest/gtest.h>

#include "client/mixerlist.h"
#include "testmixer.h"

using namespace guiclient;
using guiclienttest::NamedInputs;

namespace {

// "id text [x]" per item, "-" for a separator, submenus indented.
std::vector<std::string> Flat(const Menu& menu, const std::string& indent = "") {
  // The recursion passes the indent on, so a submenu's lines stand two spaces further in than
  // their parent and right below it. Separators are indented too but show no id.
  std::vector<std::string> lines;
  for (const MenuItem& item : menu) {
    if (item.IsSeparator()) {
      lines.push_back(indent + "-");
      continue;
    }
    lines.push_back(indent + std::to_string(item.id) + " " + item.text + (item.checked ? " [x]" : ""));
    for (const std::string& sub : Flat(item.submenu, indent + "  ")) lines.push_back(sub);
  }
  return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(ListMenu, ItemsWithTheirBaseAndCheckMarks) {
  // The three flags are the check marks of master, metronome and audio controls, in that order.
  // Each id is the base plus the command: command 3 is 3 under the list's own base and 2003 in a
  // strip's popup.
  EXPECT_EQ(Flat(ListMenu(kListMenuBase, true, false, false)),
            (Lines{"3 Add new local channel...", "-", "0 Show Master [x]", "1 Show Metronome",
                   "2 Show Audio controls"}));
  EXPECT_EQ(Flat(ListMenu(kStripListMenuBase, false, true, true)),
            (Lines{"2003 Add new local channel...", "-", "2000 Show Master", "2001 Show Metronome [x]",
                   "2002 Show Audio controls [x]"}));
}

TEST(StripPopup, StripItemsThenTheListsInTheirOwnRange) {
  // Without a device the menu offers eight inputs by number. A source's id is base + 100 + source,
  // so source 1 is 1101 and carries the check mark, and fx only, source -1, is 1099.
  const Menu local = LocalStripMenu(kStripMenuBase, nullptr, 1);
  const Lines popup = Flat(StripPopupMenu(local, ListMenu(kStripListMenuBase, true, true, false)));
  const Lines expected = {"1000 Remove this channel",
                          "-1 Recording source",
                          "  1100 input 0",
                          "  1101 input 1 [x]",
                          "  1102 input 2",
                          "  1103 input 3",
                          "  1104 input 4",
                          "  1105 input 5",
                          "  1106 input 6",
                          "  1107 input 7",
                          "  1099 fx only",
                          "-",
                          "2003 Add new local channel...",
                          "-",
                          "2000 Show Master [x]",
                          "2001 Show Metronome [x]",
                          "2002 Show Audio controls"};
  EXPECT_EQ(popup, expected);
  // A strip with no items of its own gets no leading separator.
  EXPECT_EQ(Flat(StripPopupMenu({}, ListMenu(kStripListMenuBase, false, false, false))).front(),
            "2003 Add new local channel...");
  // An empty list menu adds nothing, not even the separator, so the popup has just the strip's own
  // items.
  EXPECT_EQ(StripPopupMenu(local, {}).size(), local.size());
}

TEST(StripPopup, AChosenIdGoesToTheStripOrTheList) {
  struct Case {
    int id;
    bool forStrip;
    int command;
  } cases[] = {
      {1000, true, 0},    {1099, true, 99},   {1105, true, 105}, {1999, true, 999},
      {2000, false, 0},   {2003, false, 3},   {999, false, -1001}, {0, false, -2000},
  };
  for (const Case& c : cases) {
    // Ids from 1000 to 1999 go to the strip with 1000 taken off; the other ids in the table go to
    // the list with 2000 taken off. 999 therefore becomes -1001, which matches none of the list's
    // commands 0 to 3.
    const MenuChoice choice = RouteStripPopupChoice(c.id);
    EXPECT_EQ(choice.forStrip, c.forStrip) << c.id;
    EXPECT_EQ(choice.command, c.command) << c.id;
  }
}

TEST(LocalStripMenu, TheDevicesInputsByName) {
  NamedInputs inputs({"Line L", "Line R"});
  // Source -1 ticks fx only. The device's names follow a two-digit index, and just the two inputs
  // it has are listed instead of eight.
  EXPECT_EQ(Flat(LocalStripMenu(kStripMenuBase, &inputs, -1)),
            (Lines{"1000 Remove this channel", "-1 Recording source", "  1100 00: Line L", "  1101 01: Line R",
                   "  1099 fx only [x]"}));
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("in");
  NamedInputs lots(many);
  // Item 0 is the removal, item 1 the source submenu. The 300 names are cut at 256, and fx only
  // makes 257.
  EXPECT_EQ(LocalStripMenu(0, &lots, 0).at(1).submenu.size(), 257u) << "256 inputs at most, then fx only";
}

TEST(LocalStripMenu, CommandsOfTheLocalStrip) {
  struct Case {
    int command;
    LocalStripCommand::Action action;
    int source;
  } cases[] = {
      {0, LocalStripCommand::kRemove, 0},   {1, LocalStripCommand::kNothing, 0},
      {98, LocalStripCommand::kNothing, 0}, {99, LocalStripCommand::kSetSource, -1},
      {100, LocalStripCommand::kSetSource, 0}, {107, LocalStripCommand::kSetSource, 7},
      {-5, LocalStripCommand::kNothing, 0},
  };
  for (const Case& c : cases) {
    // From 99 up the source is the command less 100: 99 gives -1 and 107 gives 7. Command 0
    // removes, and the numbers between as well as negative ones do nothing.
    const LocalStripCommand decided = DecideLocalStripCommand(c.command);
    EXPECT_EQ(decided.action, c.action) << c.command;
    // The other rows hold 0 as a filler, so the source is compared only where one is set.
    if (c.action == LocalStripCommand::kSetSource) {
      EXPECT_EQ(decided.source, c.source) << c.command;
    }
  }
}

TEST(LocalStripMenu, SourceText) {
  NamedInputs inputs({"Line L", "Line R"});
  EXPECT_EQ(LocalSourceText(-1, &inputs), "fx only");
  EXPECT_EQ(LocalSourceText(-1, nullptr), "fx only");
  EXPECT_EQ(LocalSourceText(1, &inputs), "01: Line R");
  EXPECT_EQ(LocalSourceText(1, nullptr), "input #1");
  EXPECT_EQ(LocalSourceText(5, &inputs), "05: ") << "an input the device no longer has";
}

TEST(ListMenu, FollowsTheStripsTheListHolds) {
  toolkit::ConfigStore store;
  store.SetString("public data/Channels had", "*");
  // Stored as hidden, so the metronome comes up unticked below, while the master strip has no
  // entry here and is shown.
  store.SetString("public data/Metronome showing", "0");
  engine::IntervalClient client;
  guiclienttest::StripLog log;
  guiclienttest::TestMaker maker(log);
  AudioStreamer* device = nullptr;
  MixerList list(client, maker, &device, &store);
  list.Initialise();
  EXPECT_EQ(Flat(list.ListItems(kListMenuBase)),
            (Lines{"3 Add new local channel...", "-", "0 Show Master [x]", "1 Show Metronome",
                   "2 Show Audio controls"}));
  // The command is given without a base and switches the strip on; the popup then lists the same
  // item as 2000 + 2.
  list.RunListCommand(kListShowSessionControls);
  EXPECT_EQ(Flat(list.StripPopup({})).back(), "2002 Show Audio controls [x]");
}
