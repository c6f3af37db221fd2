// The mixer's windows over a real engine logged in to a scripted server on
// loopback: the strips in their column, their controls reaching the engine,
// the context menus, remote strips following the users the server reports,
// scrolling. Driven through the widgets, as a user would.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <map>
#include <tuple>

#include "client/fxprocessor.h"
#include "desktop.h"
#include "engine/session.h"
#include "guiclient/channellistwnd.h"
#include "guiclient/channelpanels.h"
#include "mixerdrive.h"
#include "platform/module.h"
#include "support/midisim.h"
#include "toolkit/configstore.h"

using namespace desktoptest;
using namespace guiclient;
using namespace mixertest;

namespace {

using Texts = std::vector<std::string>;

// Each test starts with an engine client logged in to the scripted server and a mixer window shown
// over it. A test acts on the window's widgets and then reads the outcome from the engine, from
// the config store or from the strip list. Users plays the server's part and Block the audio
// device's. Some effects arrive through the message loop, so a check may need processEvents or
// WaitUntil between the action and the reading.
class MixerWindow : public enginetest::SessionTest {
 protected:
  void SetUp() override {
    LogIn();
    // The null third argument is the fx processor, which is why the fx controls start disabled.
    // The device is passed as the address of a pointer that stays null in these tests.
    m_wnd = std::make_unique<ChannelListWnd>(m_client, &m_device, nullptr, &m_store, &m_midi);
    m_wnd->resize(760, 560);
    m_wnd->show();
    m_wnd->Initialise();
    QApplication::processEvents();  // the strips' first application
  }
  // The window goes before the rest of the fixture is taken down. A test that has already reset it
  // leaves a null pointer, for which this does nothing.
  void TearDown() override { m_wnd.reset(); }

  std::vector<uint32_t> Kinds() {
    std::vector<uint32_t> kinds;
    for (Strip* s : m_wnd->Mixer().Strips().OfKind(kAnyStripKind)) kinds.push_back(s->getKind());
    return kinds;
  }
  QWidget* StripWidget(uint32_t kind, size_t index = 0) { return StripOfKind(*m_wnd, kind, index); }
  // One user-info change from the server, then what the main window's engine
  // timer does with it; the removals wait for the message loop.
  void Users(std::initializer_list<std::tuple<int, int, const char*, const char*>> items) {
    net::ServerUserInfoChange::Builder builder;
    // Each item is active, channel, user and name; active 0 reports the channel as gone. All items
    // travel in one message, so one user can join as another leaves.
    for (const auto& [active, channel, user, name] : items) builder.Add(active, channel, 0, 0, 0, user, name);
    Deliver(builder.Take());
    m_wnd->Mixer().FollowRemoteUsers();
  }
  struct RemoteMix {
    bool subscribed = false, muted = false, soloed = false;
    // Neither value can come from a slider: gains run from 0 to 16 and pans from -1 to 1. A
    // reading the engine never filled in therefore fails the comparison.
    float volume = -1, pan = -9;
  };
  RemoteMix Remote(int user, int channel) {
    RemoteMix m;
    m_client.GetRemoteChannelInfo(user, channel, &m.subscribed, &m.volume, &m.pan, &m.muted, &m.soloed);
    return m;
  }
  std::string Stored(const std::string& name) {
    std::string value = "(none)";
    m_store.Get(("public data/" + name).c_str(), value);
    return value;
  }
  // One device block into the engine, every input at the level given.
  void Block(float level) {
    // One input and two outputs of 256 frames. The outputs are dropped on return, as the tests
    // read the meters and not the sound.
    std::vector<float> in(256, level), left(256), right(256);
    float* inputs[] = {in.data()};
    float* outputs[] = {left.data(), right.data()};
    m_client.ProcessAudioBlock(inputs, 1, outputs, 2, 256, 48000);
  }

  toolkit::ConfigStore m_store;
  AudioStreamer* m_device = nullptr;
  platform::SimMidiApi m_midi;
  // Declared after the store, the device pointer and the MIDI simulation whose addresses it is
  // given, so reverse destruction order removes the window first.
  std::unique_ptr<ChannelListWnd> m_wnd;
};

}  // namespace

TEST_F(MixerWindow, TheFirstStartStandsInOrderAppliesTheStoredValuesAndRemembersTheChannel) {
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{kStripMaster, kStripMetronome, kStripLocalLabel, kStripLocal,
                                            kStripRemoteLabel, kStripIntervalBar}));
  // One pixel between strips, full width less one, the interval bar on the
  // bottom edge.
  const QSize area = m_wnd->viewport()->size();
  // The top row of the viewport is left free, so the first strip stands at 1. A strip 60 high
  // there puts the next one at 1 + 60 + 1 = 62.
  int y = 1;
  for (Strip* s : m_wnd->Mixer().Strips().OfKind(kAnyStripKind)) {
    const QRect r = dynamic_cast<QWidget*>(s)->geometry();
    EXPECT_EQ(r.width(), area.width() - 1);
    EXPECT_EQ(r.height(), s->getHeight());
    if (s->getKind() == kStripIntervalBar) {
      // QRect::bottom() is the last row inside the rectangle, so one more gives the height down to
      // the edge. The bar is left out of the running y because its place depends on the window's
      // height and not on the strips above.
      EXPECT_EQ(r.bottom() + 1, area.height());
    } else {
      EXPECT_EQ(r.top(), y);
      y += r.height() + 1;
    }
  }

  QWidget* local = StripWidget(kStripLocal);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(Control<QLabel>(local, 1061)->text(), "01");
  EXPECT_EQ(Control<QLabel>(local, 1087)->text(), "fx only") << "no device at start";
  EXPECT_EQ(Control<QLineEdit>(local, 1010)->text(), "unnamed");
  EXPECT_STREQ(m_client.GetLocalChannelInfo(0), "unnamed") << "the stored name replaced \"chan\"";
  // This is the text of slider position 39 in the volume mapping, a gain of about 0.469.
  EXPECT_EQ(Control<QLabel>(local, 1041)->text(), "-6.55 dB");
  EXPECT_EQ(Control<QLabel>(local, 1042)->text(), "Center");
  EXPECT_TRUE(Control<QAbstractButton>(local, 1037)->isChecked());
  for (int id : {1058, 1059}) EXPECT_FALSE(Control<QWidget>(local, id)->isEnabled()) << id << ": no processor";
  for (int id : {1091, 1001}) EXPECT_FALSE(Control<QWidget>(local, id)->isEnabled()) << id << ": no clock";
  EXPECT_EQ(Control<QLabel>(StripWidget(kStripMaster), 1041)->text(), "-6.55 dB");
  ExpectAccessible(m_wnd.get());

  // Every keystroke of the name reaches the engine.
  auto* name = Control<QLineEdit>(local, 1010);
  // Empties the field first; otherwise the letters would join the old name.
  name->selectAll();
  QTest::keyClick(name, Qt::Key_Delete);
  for (const char* typed : {"g", "gt", "gtr"}) {
    // Sends just the last letter of each prefix: for "gt" the g is already in the field and t is
    // typed.
    QTest::keyClick(name, typed[std::strlen(typed) - 1]);
    EXPECT_STREQ(m_client.GetLocalChannelInfo(0), typed);
  }
  QTest::mouseClick(Control<QAbstractButton>(local, 1037), Qt::LeftButton);
  // Starts at the opposite of the expected value, so the false has to come from the engine.
  bool broadcast = true;
  m_client.GetLocalChannelInfo(0, nullptr, nullptr, &broadcast);
  EXPECT_FALSE(broadcast);
  EXPECT_EQ(Stored("user settings/local/channel 00/name"), "gtr");

  m_wnd.reset();
  // Channel index, then source: channel 0 with -1.
  EXPECT_EQ(Stored("Channels had"), "0,-1") << "fx only";
}

TEST_F(MixerWindow, RemoteStripsFollowTheServersUsersAndTheirControlsReachTheEngine) {
  Users({{1, 0, "bob", "bass"}, {1, 1, "bob", "<b>keys</b>"}});
  QApplication::processEvents();
  QWidget* bass = StripWidget(kStripRemote, 0);
  QWidget* keys = StripWidget(kStripRemote, 1);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(Control<QLineEdit>(bass, 1011)->text(), "bob");
  EXPECT_EQ(Control<QLabel>(keys, 1033)->text(), "02");
  EXPECT_EQ(Control<QLineEdit>(keys, 1010)->text(), "<b>keys</b>") << "a network text stays plain";
  EXPECT_GT(keys->geometry().top(), bass->geometry().top());

  // The switch shows the engine's subscription (it subscribes to new
  // channels by itself); unsubscribed, only the switch can be used.
  auto* receive = Control<QAbstractButton>(bass, 1046);
  EXPECT_EQ(receive->isChecked(), Remote(0, 0).subscribed);
  // Brings the strip to unsubscribed whatever state it began in, so the later click is known to
  // subscribe.
  if (receive->isChecked()) QTest::mouseClick(receive, Qt::LeftButton);
  EXPECT_FALSE(Remote(0, 0).subscribed);
  for (int id : kRemoteSubscribedControls) EXPECT_FALSE(Control<QWidget>(bass, id)->isEnabled()) << id;
  QTest::mouseClick(receive, Qt::LeftButton);
  EXPECT_TRUE(Remote(0, 0).subscribed);
  for (int id : kRemoteSubscribedControls) EXPECT_TRUE(Control<QWidget>(bass, id)->isEnabled()) << id;

  // The sliders by keyboard; their texts and the clicks that reset them.
  auto* volume = Control<QSlider>(bass, 1013);
  volume->setFocus();
  QTest::keyClick(volume, Qt::Key_End);
  EXPECT_EQ(Control<QLabel>(bass, 1041)->text(), "+24.0 dB\nboost");
  // The mapping counts 6 dB as a factor of two, so the slider's end at +24 dB is 2 to the power 4,
  // exactly 16, where the usual 10^(24/20) would give 15.85.
  EXPECT_NEAR(Remote(0, 0).volume, 16.0f, 0.01f);
  // The store keeps the slider's position, not the gain or the decibels, under the user's name and
  // the channel number.
  EXPECT_EQ(Stored("remote user settings/bob/channel 00/volume"), "100");
  QTest::mouseClick(Control<QLabel>(bass, 1041), Qt::LeftButton);
  // Position 63 is the one that maps to 0 dB, hence the exact gain of 1 below.
  EXPECT_EQ(volume->value(), 63);
  EXPECT_EQ(Remote(0, 0).volume, 1.0f);
  auto* pan = Control<QSlider>(bass, 1012);
  pan->setFocus();
  QTest::keyClick(pan, Qt::Key_Left);
  // Positions 49 to 51 all map to the centre, so one step left moves the slider while the text and
  // the engine's pan stay as they were.
  EXPECT_EQ(pan->value(), 49);
  EXPECT_EQ(Control<QLabel>(bass, 1042)->text(), "Center");
  EXPECT_EQ(Remote(0, 0).pan, 0.0f);
  QTest::keyClick(pan, Qt::Key_Home);
  EXPECT_EQ(Control<QLabel>(bass, 1042)->text(), "100% l");
  EXPECT_EQ(Remote(0, 0).pan, -1.0f);
  QTest::mouseClick(Control<QLabel>(bass, 1042), Qt::LeftButton);
  EXPECT_EQ(pan->value(), 50);

  // Mute clears solo.
  QTest::mouseClick(Control<QAbstractButton>(bass, 1015), Qt::LeftButton);
  // Solo is set first so that muting has something to clear.
  EXPECT_TRUE(Remote(0, 0).soloed);
  QTest::mouseClick(Control<QAbstractButton>(bass, 1016), Qt::LeftButton);
  EXPECT_FALSE(Control<QAbstractButton>(bass, 1015)->isChecked());
  EXPECT_TRUE(Remote(0, 0).muted);
  EXPECT_FALSE(Remote(0, 0).soloed);

  // Unsubscribing reaches the engine at once and greys the strip.
  QTest::mouseClick(receive, Qt::LeftButton);
  EXPECT_FALSE(Remote(0, 0).subscribed);
  EXPECT_FALSE(Control<QWidget>(bass, 1013)->isEnabled());

  // A second user comes; bob goes: his strips stay until the message loop runs.
  Users({{1, 0, "carol", "drums"}, {0, 0, "bob", ""}, {0, 1, "bob", ""}});
  // Two strips of bob's still standing and one of carol's: additions show at once, removals are
  // deferred.
  EXPECT_EQ(m_wnd->Mixer().Strips().CountOfKind(kStripRemote), 3);
  QApplication::processEvents();
  ASSERT_EQ(m_wnd->Mixer().Strips().CountOfKind(kStripRemote), 1);
  EXPECT_EQ(Control<QLineEdit>(StripWidget(kStripRemote), 1011)->text(), "carol");
}

TEST_F(MixerWindow, ContextMenusChooseTheSourceAddAndRemoveChannelsAndHideTheMaster) {
  QWidget* local = StripWidget(kStripLocal);
  Texts items, sources;
  // Set up before the right click, as it must be in place when the menu opens. The texts are
  // copied out while the menu exists, so the checks afterwards work on plain strings.
  NextPopup chooseInput([&](QMenu* menu) {
    items = Items(menu);
    if (QAction* sub = Item(menu, "Recording source")) sources = Items(sub->menu());
    Choose(menu, {"Recording source", "input 0"});
  });
  RightClick(local);
  ASSERT_TRUE(chooseInput.Ran());
  // In these texts " >" marks a submenu, "-" a separator and "[x]" a ticked item. The audio
  // controls are unticked, in keeping with the strips of a first start.
  EXPECT_EQ(items, (Texts{"Remove this channel", "Recording source >", "-", "Add new local channel...", "-",
                          "[x] Show Master", "[x] Show Metronome", "Show Audio controls"}));
  EXPECT_EQ(sources, (Texts{"input 0", "input 1", "input 2", "input 3", "input 4", "input 5", "input 6", "input 7",
                            "[x] fx only"}));
  ASSERT_TRUE(WaitUntil([&] { return Control<QLabel>(local, 1087)->text() == "input #0"; }));
  // Neither an input number nor the -1 of fx only, so an unfilled value would show.
  int source = -9;
  m_client.GetLocalChannelInfo(0, &source);
  EXPECT_EQ(source, 0);

  // Full scale on input 0 at 0 dB (a click on the volume text) lights the
  // clip light at the next meter tick; a click puts it out, and it stays out
  // while nothing clips.
  QTest::mouseClick(Control<QLabel>(local, 1041), Qt::LeftButton);
  EXPECT_EQ(Control<QLabel>(local, 1041)->text(), "+0.00 dB");
  Block(1.0f);
  auto* clip = Control<QProgressBar>(local, 1073);
  // PeakMeter shows the mean of the last two peaks. After silence a full-scale peak first reads
  // -6.00 dB and reaches +0.00 dB at the second update, so the text has to be waited for.
  ASSERT_TRUE(WaitUntil([&] { return Control<QLabel>(local, 1081)->text() == "+0.00 dB"; }))
      << Control<QLabel>(local, 1081)->text().toStdString();
  EXPECT_EQ(clip->value(), 101);
  // The bar moves halfway to its target at each update: 46, 73, 86, then 93. It passes 90 at the
  // fourth, later than the text settles.
  EXPECT_TRUE(WaitUntil([&] { return Control<QProgressBar>(local, 1048)->value() > 90; })) << "the bar follows";
  // Silence goes in before the click; a full-scale peak still being read would light the clip
  // light again at the next tick.
  Block(0.0f);
  QTest::mouseClick(clip, Qt::LeftButton);
  EXPECT_EQ(clip->value(), 0);
  // Three meter periods leave time for ticks that could relight it.
  QTest::qWait(3 * ChannelListWnd::kMeterTimerMs);
  EXPECT_EQ(clip->value(), 0);

  // The list's own popup adds a channel, which stands after the first.
  NextPopup add([](QMenu* menu) { Choose(menu, {"Add new local channel..."}); });
  RightClick(m_wnd->viewport());
  ASSERT_TRUE(add.Ran());
  ASSERT_EQ(m_wnd->Mixer().Strips().CountOfKind(kStripLocal), 2);
  QWidget* second = StripWidget(kStripLocal, 1);
  EXPECT_EQ(dynamic_cast<Strip*>(second)->getChannelIndex(), 1);
  // bottom() is the strip's last row, the next row is the gap, and the row after that starts the
  // new strip: rows 100 to 149 put it at 151.
  EXPECT_EQ(second->geometry().top(), local->geometry().bottom() + 2);

  // "Remove this channel" from the strip's own popup.
  NextPopup remove([](QMenu* menu) { Choose(menu, {"Remove this channel"}); });
  RightClick(local);
  ASSERT_TRUE(remove.Ran());
  ASSERT_TRUE(WaitUntil([&] { return m_wnd->Mixer().Strips().CountOfKind(kStripLocal) == 1; }));
  // The remaining channel keeps index 1. Channels are not renumbered, which is also why the stored
  // list at the end begins with 1.
  EXPECT_EQ(m_client.GetLocalChannelInfo(0), nullptr);

  // The list's part of a strip's popup hides the master at once.
  NextPopup hide([](QMenu* menu) { Choose(menu, {"Show Master"}); });
  // Looked up anew, since the strip that local pointed to has been removed.
  RightClick(StripWidget(kStripLocal));
  ASSERT_TRUE(hide.Ran());
  ASSERT_TRUE(WaitUntil([&] { return m_wnd->Mixer().Strips().CountOfKind(kStripMaster) == 0; }));
  EXPECT_EQ(Stored("Master showing"), "0");
  m_wnd.reset();
  EXPECT_EQ(Stored("Channels had"), "1,-1");
}

// A screen reader hears each strip and each of its controls by the strip's
// name, so that no two controls of the list sound alike; a channel that its
// owner renames is heard by its new name.
TEST_F(MixerWindow, EveryControlIsHeardWithItsStripsName) {
  Users({{1, 0, "bob@anon", "bass"}, {1, 1, "bob@anon", ""}});
  QApplication::processEvents();
  QWidget* bass = StripWidget(kStripRemote, 0);
  QWidget* local = StripWidget(kStripLocal);
  QWidget* master = StripWidget(kStripMaster);
  const std::tuple<QWidget*, int, const char*> cases[] = {
      {bass, 0, "bob@anon bass"},
      {bass, 1013, "bob@anon bass volume"},
      {bass, 1046, "bob@anon bass receive"},
      {StripWidget(kStripRemote, 1), 1016, "bob@anon 02 mute"},
      {local, 0, "local 01"},
      {local, 1016, "local 01 mute"},
      {local, 1012, "local 01 pan"},
      {local, 1037, "local 01 transmit"},
      {master, 0, "master"},
      {master, 1013, "master volume"},
      {master, 1053, "master audio enabled"},
      {StripWidget(kStripMetronome), 1016, "metronome mute"},
  };
  for (auto [strip, id, name] : cases) {
    ASSERT_NE(strip, nullptr) << name;
    EXPECT_EQ(SpokenName(id ? Control<QWidget>(strip, id) : strip), name);
  }
  std::map<std::string, int> heard;
  for (QWidget* w : m_wnd->viewport()->findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QLineEdit*>(w))
      ++heard[SpokenName(w)];
  }
  for (const auto& [name, times] : heard) EXPECT_EQ(times, 1) << name;

  Users({{1, 0, "bob@anon", "bass 2"}});
  EXPECT_EQ(SpokenName(Control<QWidget>(bass, 1013)), "bob@anon bass 2 volume");
}

// Tab goes through the strips in the order they stand, top to bottom, also
// through those that came later: a user's second channel before the next
// user, a second local channel before the remote strips.
TEST_F(MixerWindow, TabFollowsTheStripsAsTheyStandWhenMoreCome) {
  Users({{1, 0, "bob", "bass"}, {1, 0, "carol", "drums"}});
  QApplication::processEvents();
  Users({{1, 1, "bob", "keys"}});
  m_wnd->Mixer().addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource);
  QApplication::processEvents();
  m_wnd->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_wnd.get()));
  Control<QWidget>(StripWidget(kStripMaster), 1053)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(TabWalk([&](QWidget* w) { return StripPlace(*m_wnd, w); }, "elsewhere"),
            (Texts{"master", "metronome", "local 0", "local 1", "bob 0", "bob 1", "carol 0", "elsewhere"}));
  // A screen reader walking the list meets them in the same order.
  QAccessibleInterface* column = QAccessible::queryAccessibleInterface(m_wnd->viewport());
  Texts heard;
  for (int i = 0; i < column->childCount(); ++i) heard.push_back(column->child(i)->text(QAccessible::Name).toStdString());
  EXPECT_EQ(heard, (Texts{"master", "metronome", "Local channels", "local 01", "local 02", "Remote channels",
                          "bob bass", "bob keys", "carol drums", ""}));
}

TEST_F(MixerWindow, AShortWindowScrollsAboveThePinnedIntervalBarAndFollowsTheFocus) {
  Users({{1, 0, "bob", "bass"}, {1, 1, "bob", "keys"}, {1, 0, "carol", "drums"}});
  m_wnd->resize(760, 220);
  QApplication::processEvents();
  const int area = m_wnd->viewport()->height();
  const int content = m_wnd->Mixer().Strips().ContentHeight();
  // Without more content than room there would be nothing to scroll, and the checks below would
  // prove nothing.
  ASSERT_GT(content, area);
  QScrollBar* bar = m_wnd->verticalScrollBar();
  EXPECT_EQ(bar->maximum(), content - area);

  // Scrolled to the end, the last remote strip stands just above the bar.
  QTest::keyClick(bar, Qt::Key_End);
  EXPECT_EQ(m_wnd->ScrollOffset(), content - area);
  QWidget* interval = StripWidget(kStripIntervalBar);
  QWidget* last = StripWidget(kStripRemote, 2);
  EXPECT_EQ(interval->geometry().bottom() + 1, area) << "pinned, not scrolled";
  // One free row again separates the strip from the bar, so the bar covers none of it at full
  // scroll.
  EXPECT_EQ(last->geometry().bottom() + 2, interval->geometry().top());
  // Geometry is relative to the viewport, so a negative bottom means the strip lies wholly above
  // the visible part.
  EXPECT_LT(StripWidget(kStripMaster)->geometry().bottom(), 0);

  // Moving the focus into the master strip brings it into view.
  m_wnd->activateWindow();
  // Qt gives a widget the keyboard focus only within the active window, so the focus steps have to
  // wait for activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_wnd.get()));
  Control<QWidget>(last, 1046)->setFocus(Qt::TabFocusReason);
  // Scrolls to the end again after the focus has moved, so that the return to 0 must come from
  // focusing the master strip.
  QTest::keyClick(bar, Qt::Key_End);
  Control<QWidget>(StripWidget(kStripMaster), 1053)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(m_wnd->ScrollOffset(), 0);
  EXPECT_EQ(StripWidget(kStripMaster)->geometry().top(), 1);
}

TEST_F(MixerWindow, EveryKindOfStripShowsWithItsMeters) {
  Users({{1, 0, "bob", "bass"}, {1, 1, "bob", "keys"}, {1, 0, "carol", "drums"}});
  m_wnd->Mixer().addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource);
  for (int channel : {0, 1}) m_client.SetLocalChannelInfo(channel, nullptr, true, 0, false, 0, false, false);
  m_wnd->Mixer().DeviceChanged();
  // The server's tempo sets the interval clock going.
  Deliver(net::ServerConfigChange::Build(120, 4));
  m_wnd->resize(800, 640);
  QApplication::processEvents();
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{kStripMaster, kStripMetronome, kStripLocalLabel, kStripLocal, kStripLocal,
                                            kStripRemoteLabel, kStripRemote, kStripRemote, kStripRemote,
                                            kStripIntervalBar}));
  // Each strip that mixes a signal meters it: a level bar, a clip light and
  // a level text; the metronome only clicks, and has none.
  struct Metered {
    uint32_t kind;
    size_t count;
  };
  for (const Metered& m : {Metered{kStripMaster, 1}, Metered{kStripLocal, 2}, Metered{kStripRemote, 3}}) {
    for (size_t i = 0; i < m.count; ++i) {
      QWidget* strip = StripWidget(m.kind, i);
      ASSERT_NE(strip, nullptr) << std::hex << m.kind << " " << i;
      EXPECT_TRUE(strip->isVisible());
      for (int id : {1048, 1073, 1081})
        EXPECT_TRUE(Control<QWidget>(strip, id)->isVisible()) << std::hex << m.kind << " " << i << std::dec << ": " << id;
    }
  }
  EXPECT_EQ(toolkit::FindControl<QProgressBar>(StripWidget(kStripMetronome), 1048), nullptr);
  EXPECT_TRUE(StripWidget(kStripMetronome)->isVisible());

  // What they meter: the input both local channels monitor, the master's
  // mix of it, the interval running; the remote channels have had no
  // interval yet and stay at the bottom.
  auto level = [&](uint32_t kind, size_t i) { return Control<QProgressBar>(StripWidget(kind, i), 1048)->value(); };
  EXPECT_TRUE(WaitUntil([&] {
    Block(0.3f);
    return level(kStripMaster, 0) > 0 && level(kStripLocal, 0) > 0 && level(kStripLocal, 1) > 0 &&
           Control<QProgressBar>(StripWidget(kStripIntervalBar), 1035)->value() > 0;
  })) << "master " << level(kStripMaster, 0) << ", local " << level(kStripLocal, 0) << " and " << level(kStripLocal, 1)
      << ", interval " << Control<QProgressBar>(StripWidget(kStripIntervalBar), 1035)->value();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(level(kStripRemote, i), 0) << "remote " << i;
  Screenshot(m_wnd.get(), "mixer-window");
}

TEST_F(MixerWindow, TheMasterMidiClockBoxAsksForADeviceAndSaysWhenItCannotOpenIt) {
  m_midi.AddDevice("synth <b>1</b>");
  // The false makes opening this device fail, which leads to the error message below.
  m_midi.AddDevice("broken", false);
  auto* local = StripOfKind<LocalChannelPanel>(*m_wnd, kStripLocal);
  auto* box = Control<QAbstractButton>(local, 1090);
  auto* start = Control<QWidget>(local, 1091);
  auto* stop = Control<QWidget>(local, 1001);
  auto tick = [&] {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
  };
  // Answers "Select MIDI Output" with a row (-1: Cancel), then what follows.
  auto answer = [](int row, std::function<void(QWidget*)> then = nullptr) {
    // Must be registered before the box is ticked, because the dialog opens within that key press.
    // The captures are copies, as the handler runs after answer has returned.
    OnNextModal([row, then](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Select MIDI Output");
      auto* list = Control<QListWidget>(dialog, 1092);
      ASSERT_EQ(list->count(), 2);
      EXPECT_EQ(list->item(0)->text(), "synth <b>1</b>");
      ExpectAccessible(dialog);
      // Registered before the dialog is closed, since the error message follows directly from
      // accepting the choice.
      if (then) OnNextModal(then);
      if (row < 0) {
        Click(dialog, 2);
        return;
      }
      list->setCurrentRow(row);
      Click(dialog, 1);
    });
  };

  answer(-1);
  tick();
  EXPECT_FALSE(box->isChecked()) << "Cancel leaves the box cleared";
  EXPECT_FALSE(start->isEnabled());

  std::string text, caption;
  answer(1, [&](QWidget* message) {
    // Copied out here because the message box is closed before the test goes on to check the
    // texts.
    caption = message->windowTitle().toStdString();
    if (auto* b = qobject_cast<QMessageBox*>(message)) text = b->text().toStdString();
    QTest::keyClick(message, Qt::Key_Return);
  });
  tick();
  EXPECT_EQ(caption, "MIDI Error");
  EXPECT_EQ(text, "Could not open device broken");
  EXPECT_FALSE(box->isChecked());

  answer(0);
  tick();
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(m_midi.IsOpen(0));
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  QTest::mouseClick(Control<QAbstractButton>(local, 1091), Qt::LeftButton);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_NE(local->Clock().GetState(), MidiClockOutput::kIdle) << "waits for the next interval";
  // No answer is prepared this time: unticking closes the device without asking for one.
  tick();
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(m_midi.IsOpen(0)) << "unticking closes the device";
  EXPECT_FALSE(start->isEnabled());
}

TEST_F(MixerWindow, TheFxSwitchMakesTheChannelsProcessorAndEditFxShowsItsEditorWithItsTimer) {
  const std::string folder = testsupport::Scratch() + "/plimb";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(PLIMB_MODULE, folder + "/plimb" + platform::kModuleSuffix);
  FxProcessor fx;
  ASSERT_EQ(fx.Load(folder), FxProcessor::kLoaded);
  m_wnd = std::make_unique<ChannelListWnd>(m_client, &m_device, &fx, &m_store, &m_midi);
  m_wnd->show();
  m_wnd->Initialise();
  QApplication::processEvents();
  QWidget* local = StripWidget(kStripLocal);
  auto* box = Control<QAbstractButton>(local, 1058);
  auto* edit = Control<QAbstractButton>(local, 1059);
  EXPECT_TRUE(box->isEnabled());
  EXPECT_FALSE(edit->isEnabled()) << "the switch is off";

  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  ASSERT_NE(fx.InstanceOf(&m_client, 0), nullptr);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(Stored("local/channel 00/fx"), "1");

  auto editors = [] {
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "plimb - zarvel channel #01") found.push_back(w);
    return found;
  };
  QTest::mouseClick(edit, Qt::LeftButton);
  ASSERT_EQ(editors().size(), 1u);
  auto* timer = editors()[0]->findChild<QTimer*>("fx editor timer");
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 40);
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_EQ(editors().size(), 1u) << "the open editor comes to the front again";
  EXPECT_EQ(editors()[0]->findChildren<QTimer*>("fx editor timer").size(), 1);

  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_EQ(fx.InstanceOf(&m_client, 0), nullptr);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(editors().empty()) << "the editor goes with its instance";
  EXPECT_TRUE(std::filesystem::exists(folder + "/zarvel.p00")) << "its preset was saved";
  m_wnd.reset();
}
