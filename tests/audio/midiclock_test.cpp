// The MIDI clock on simulated devices with a clock the test sets, read by its
// real worker thread.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "audio/intervalclockfake.h"
#include "audio/midiclockcontrols.h"
#include "audio/midiclockoutput.h"
#include "support/midisim.h"

namespace {

std::vector<uint32_t> Bytes(const std::vector<platform::SimMidiApi::Sent>& sent) {
  std::vector<uint32_t> bytes;
  for (const auto& s : sent) bytes.push_back(s.message);
  return bytes;
}

size_t Count(const std::vector<platform::SimMidiApi::Sent>& sent, uint32_t message) {
  size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& s : sent) n += s.message == message;
  return n;
}

// A beat lasts 60000 / bpm ms and holds 24 clocks, so 120 BPM gives 60000 / 2880 = 20.8333 ms. A
// tempo of zero or less gives an infinite period, under which no clock ever falls due.
TEST(MidiTickPeriod, TwentyFourClocksPerBeatTruncated) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int bpm;
    double periodMs;
  } cases[] = {{120, 20.8333}, {95, 26.3158}, {240, 10.4167}, {1, 2500.0}, {0, inf}, {-3, inf}};
  for (const auto& c : cases) {
    const double period = MidiTickPeriodMs(c.bpm);
    // Infinity needs its own check: the difference of two infinities is not a number, so
    // EXPECT_NEAR would fail on it.
    if (std::isinf(c.periodMs))
      EXPECT_TRUE(std::isinf(period) && period > 0) << c.bpm;
    else
      EXPECT_NEAR(period, c.periodMs, 0.0001) << c.bpm;
  }
}

TEST(MidiOutputDialogModel, ListsInIdOrderAndEndsWithTheSelection) {
  platform::SimMidiApi midi;
  midi.AddDevice("Synth");
  // A device whose name can't be read is listed with an empty one. Leaving it out would shift the
  // rows after it away from their device ids.
  midi.AddDevice("Vanished", true, /*nameFails=*/true);
  midi.AddDevice("Drums");
  MidiOutputDialog dialog(midi);
  EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Synth", "", "Drums"}));
  EXPECT_EQ(dialog.Ok(), -1);  // nothing selected
  dialog.Select(2);
  EXPECT_EQ(dialog.Ok(), 2);
  // Three devices make 0 to 2 the valid rows; anything outside them counts as no selection.
  dialog.Select(3);
  EXPECT_EQ(dialog.Ok(), -1);
  dialog.Select(-7);
  EXPECT_EQ(dialog.Selection(), -1);
  EXPECT_EQ(MidiOutputDialog::Cancel(), -1);
}

class MidiClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_midi.AddDevice("Synth A");
    m_midi.AddDevice("Drum Machine");
    m_clock = std::make_unique<MidiClockOutput>(m_midi, m_engine.Source());
  }
  // The clock must end while the simulated devices and the interval clock still exist, since its
  // worker uses both. A test that has already destroyed it leaves a null pointer here, and
  // resetting that does nothing.
  void TearDown() override { m_clock.reset(); }

  // Enables with device `index` chosen in the dialog.
  int EnableWith(int index) {
    // The answer is given without looking at the dialog's list. It is asked for only when no
    // device is chosen yet, so a clock that is already enabled keeps its device.
    m_clock->SetDeviceChooser([index](MidiOutputDialog&) { return index; });
    return m_clock->SetEnabled(1);
  }
  // Moves the interval position and waits until the worker has seen it.
  void MoveTo(int position) {
    m_engine.Set(position);
    // Reads counted from here on come after Set and so return the new position; the second shows
    // that the worker came back after the first. A failed ASSERT leaves only this helper, not the
    // test that called it.
    ASSERT_TRUE(m_engine.WaitForReads(2));
  }
  // Sets the clock and waits until the worker has acted on it.
  void At(double ms) {
    m_midi.SetTime(ms);
    ASSERT_TRUE(m_midi.WaitForClockReads(2));
  }
  // Start pressed mid-interval, then the interval wraps at time t0.
  // From here on, Sent() holds what device 0 receives after this point.
  void StartAtWrap(double t0) {
    // Messages of earlier runs stay in the simulated device's record, so the place where this run
    // begins is noted first.
    m_base = m_midi.Messages(0).size();
    // The time is set before the wrap, because the clock schedule counts from the moment Start
    // goes out.
    m_midi.SetTime(t0);
    MoveTo(30000);
    m_clock->RequestStart();
    // The position only rises here, from 30000 to 40000, which is no wrap, so nothing may be sent
    // yet.
    MoveTo(40000);
    ASSERT_TRUE(Sent().empty());
    // Falling from 40000 to 12 is what the worker takes as the wrap.
    m_engine.Set(12);
    ASSERT_TRUE(m_midi.WaitForMessages(0, m_base + 1));
    // Start has arrived, but the worker may still be in the pass that sent it; two more clock
    // reads let it finish before the state is checked.
    ASSERT_TRUE(m_midi.WaitForClockReads(2));
    ASSERT_EQ(m_clock->GetState(), MidiClockOutput::kRunning);
  }
  std::vector<platform::SimMidiApi::Sent> Sent() {
    auto sent = m_midi.Messages(0);
    // The bound keeps the erase within the list should it be shorter than the noted start.
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(std::min(m_base, sent.size())));
    return sent;
  }

  // Members are destroyed in reverse order, so the clock, declared after the devices and the
  // interval clock it refers to, goes before them.
  platform::SimMidiApi m_midi;
  IntervalClockFake m_engine;
  std::unique_ptr<MidiClockOutput> m_clock;
  size_t m_base = 0;
};

TEST_F(MidiClockTest, ClocksFollowStartOnePeriodApartAtTheTempoOfStart) {
  // One clock object serves all three tempos. Each round sets the simulated time back to t0, so
  // the schedule has to be counted from that round's Start.
  for (const int bpm : {120, 95, 240}) {
    SCOPED_TRACE(bpm);
    m_engine.Set(0, bpm);
    ASSERT_EQ(EnableWith(0), kMidiClockDone);
    const double t0 = 5000.0, period = MidiTickPeriodMs(bpm);
    StartAtWrap(t0);
    EXPECT_EQ(Bytes(Sent()), std::vector<uint32_t>{kMidiStart});
    At(t0 + period - 0.01);
    EXPECT_EQ(Sent().size(), 1u) << "no clock before one period has passed";
    // Each count is checked just after clock k is due and just before the next one. The jumps from
    // 2 to 7 and from 7 to 48 make the worker catch up on several clocks at once without losing
    // any.
    for (const int k : {1, 2, 7, 48}) {
      At(t0 + k * period + 0.01);
      EXPECT_EQ(Count(Sent(), kMidiTimingClock), static_cast<size_t>(k));
      At(t0 + (k + 1) * period - 0.01);
      EXPECT_EQ(Count(Sent(), kMidiTimingClock), static_cast<size_t>(k));
    }
    ASSERT_EQ(m_clock->SetEnabled(0), kMidiClockDone);
    const auto sent = Sent();
    EXPECT_EQ(sent.front().message, kMidiStart);
    EXPECT_EQ(sent.back().message, kMidiStop);
    EXPECT_EQ(Count(sent, kMidiTimingClock), 48u);
    EXPECT_FALSE(m_midi.IsOpen(0));
  }
}

TEST_F(MidiClockTest, LateClocksGoOutInABurstAndTheScheduleDoesNotSlip) {
  ASSERT_EQ(EnableWith(0), kMidiClockDone);
  const double t0 = 100.0, period = MidiTickPeriodMs(120);
  StartAtWrap(t0);
  // At 120 BPM this is 100 + 208.33 + 5 = 313.33 ms, so the clocks due from 120.83 to 308.33 ms
  // all go out in the same pass.
  At(t0 + 10 * period + 5);  // the worker was held up for ten periods
  auto sent = Sent();
  ASSERT_EQ(Count(sent, kMidiTimingClock), 10u);
  // Index 0 is Start, sent at t0; the clocks follow it.
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].timeMs, t0 + 10 * period + 5);
  At(t0 + 11 * period - 0.01);  // the eleventh is due on the old schedule, not one period after the burst
  EXPECT_EQ(Count(Sent(), kMidiTimingClock), 10u);
  At(t0 + 11 * period + 0.01);
  EXPECT_EQ(Count(Sent(), kMidiTimingClock), 11u);
}

TEST_F(MidiClockTest, ARunningClockWakesWhenTheNextClockIsDueNotAPassAfter) {
  ASSERT_EQ(EnableWith(0), kMidiClockDone);
  const double t0 = 1000.0, period = MidiTickPeriodMs(120);
  StartAtWrap(t0);
  // Where the worker is woken next, seen from a pass at a given time: 1 ms
  // on, unless a clock falls due sooner.
  const struct {
    double at, wake;
  } cases[] = {
      {t0 + 0.25, t0 + 1.25},
      {t0 + period - 0.4, t0 + period},
      {t0 + 3 * period + 0.5, t0 + 3 * period + 1.5},
      {t0 + 4 * period - 0.01, t0 + 4 * period},
      {t0 + 9 * period + 0.2, t0 + 9 * period + 1.2},  // after a burst of five late clocks
      {t0 + 10 * period - 0.999, t0 + 10 * period},
  };
  // In the last case the tenth clock is 0.999 ms away, so the wake must come then; a full 1 ms
  // pass would send it 0.001 ms late. The tolerance is far below that difference.
  for (const auto& c : cases) {
    At(c.at);
    EXPECT_NEAR(m_midi.LastWakeRequest(), c.wake, 1e-9) << "pass at " << c.at - t0 << " ms after Start";
  }
  EXPECT_EQ(Count(Sent(), kMidiTimingClock), 9u);
}

// Whether this process may schedule a thread in real time.
bool RealTimeAllowed() {
  bool allowed = false;
  // The attempt is made on a thread of its own, so the caller's scheduling stays as it was.
  // Joining it makes the result ready to read.
  std::thread([&] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  }).join();
  return allowed;
}

TEST_F(MidiClockTest, TheWorkerRunsAtNormalPriorityUnlessRealTimeIsAskedFor) {
  // The interval clock is read on the worker's thread, which tells its policy.
  std::atomic<int> policy{-1};
  MidiClockOutput clock(m_midi, [&](int* position, int* bpm) {
    // On Linux, 0 names the calling thread, here the worker.
    policy.store(sched_getscheduler(0));
    *position = 0;
    *bpm = 120;
    return true;
  });
  clock.SetDeviceChooser([](MidiOutputDialog&) { return 0; });
  const bool realTime = RealTimeAllowed();
  const struct {
    bool asked;
    int policy;
  } cases[] = {{false, SCHED_OTHER}, {true, realTime ? SCHED_FIFO : SCHED_OTHER}, {false, SCHED_OTHER}};
  // Where real time is refused, the clock must still enable and run at normal priority. The last
  // case shows that the request can be taken back on the same clock.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    clock.SetRealtimeWorker(c.asked);
    // The clock is disabled between rounds, so after this reset a value other than -1 can only
    // come from the new worker.
    policy.store(-1);
    ASSERT_EQ(clock.SetEnabled(1), kMidiClockDone);
    for (int i = 0; i < 5000 && policy.load() == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(policy.load(), c.policy);
    ASSERT_EQ(clock.SetEnabled(0), kMidiClockDone);
  }
}

TEST_F(MidiClockTest, TempoChangeWhileRunningWaitsForTheNextStart) {
  ASSERT_EQ(EnableWith(0), kMidiClockDone);
  const double t0 = 0.0;
  StartAtWrap(t0);
  // The position goes up from 12 to 500, so only the tempo changes, not the interval.
  m_engine.Set(500, 60);
  At(t0 + 4 * MidiTickPeriodMs(120) + 0.01);
  EXPECT_EQ(Count(Sent(), kMidiTimingClock), 4u) << "still at 120 BPM";

  m_clock->RequestStop();
  // Six messages are Start, four clocks and Stop.
  ASSERT_TRUE(m_midi.WaitForMessages(0, m_base + 6));
  EXPECT_EQ(Sent().back().message, kMidiStop);
  ASSERT_TRUE(m_engine.WaitForReads(2));
  EXPECT_EQ(m_clock->GetState(), MidiClockOutput::kIdle);

  const double t1 = 1000.0;
  // The helper moves the position without giving a tempo, so the 60 BPM set above stays and this
  // Start picks it up.
  StartAtWrap(t1);
  At(t1 + MidiTickPeriodMs(120) + 0.01);
  EXPECT_EQ(Count(Sent(), kMidiTimingClock), 0u) << "60 BPM now: no clock before 41.7 ms";
  At(t1 + 2 * MidiTickPeriodMs(60) + 0.01);
  EXPECT_EQ(Count(Sent(), kMidiTimingClock), 2u);
  EXPECT_EQ(Bytes(Sent()), (std::vector<uint32_t>{kMidiStart, kMidiTimingClock, kMidiTimingClock}));
}

TEST_F(MidiClockTest, StartWaitsForAnEngineAndForTheIntervalToWrap) {
  ASSERT_EQ(EnableWith(0), kMidiClockDone);
  m_engine.Set(0, 120, /*exists=*/false);
  m_clock->RequestStart();
  ASSERT_TRUE(m_engine.WaitForReads(3));
  // Set makes the engine exist again by default. The first position seen is well into the interval
  // and must not pass for a wrap.
  m_engine.Set(20000);  // an engine, mid-interval
  ASSERT_TRUE(m_engine.WaitForReads(3));
  MoveTo(20500);
  EXPECT_TRUE(Sent().empty());
  // The request outlasts both the missing engine and the rest of the interval.
  EXPECT_EQ(m_clock->GetState(), MidiClockOutput::kStartRequested);
  m_engine.Set(3);
  ASSERT_TRUE(m_midi.WaitForMessages(0, m_base + 1));
  EXPECT_EQ(Bytes(Sent()), std::vector<uint32_t>{kMidiStart});
}

// The wrap may come at any moment, also right after the worker has looked
// at the position: it must still be the wrap that starts the gear.
TEST_F(MidiClockTest, AWrapRightAfterTheWorkerLookedStillStarts) {
  ASSERT_EQ(EnableWith(0), kMidiClockDone);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    m_base = m_midi.Messages(0).size();
    MoveTo(30000);
    m_clock->RequestStart();
    MoveTo(40000);
    ASSERT_TRUE(Sent().empty());
    // The next read still returns 40000 and the one after it 5. A worker that compared against a
    // fresh reading, not the last one it checked, could miss the drop.
    m_engine.WrapRightAfterNextRead(5);
    ASSERT_TRUE(m_midi.WaitForMessages(0, m_base + 1)) << "the wrap went unnoticed";
    EXPECT_EQ(Sent().front().message, kMidiStart);
    m_clock->RequestStop();
    // Just Start and Stop are expected: the simulated time stands still, so no clock falls due
    // between them.
    ASSERT_TRUE(m_midi.WaitForMessages(0, m_base + 2));
    EXPECT_EQ(Sent().back().message, kMidiStop);
  }
}

TEST_F(MidiClockTest, EndingTheClockStopsGearThatRuns) {
  const struct {
    const char* how;
    bool start, stopFirst, destroy;
    size_t stops;
  } cases[] = {
      {"disabled while idle", false, false, false, 0},
      {"disabled while running", true, false, false, 1},
      {"disabled right after Stop", true, true, false, 1},
      {"destroyed while running", true, false, true, 1},  // last: the clock is gone afterwards
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(EnableWith(0), kMidiClockDone);
    m_base = m_midi.Messages(0).size();
    if (c.start) {
      StartAtWrap(0);
      At(3 * MidiTickPeriodMs(120) + 0.01);
    }
    // The disable follows at once, whether or not the worker has acted on the request, and the
    // gear must get one Stop, not two or none.
    if (c.stopFirst) m_clock->RequestStop();
    if (c.destroy) {
      m_clock.reset();
    } else {
      ASSERT_EQ(m_clock->SetEnabled(0), kMidiClockDone);
    }
    const auto sent = Sent();
    EXPECT_EQ(Count(sent, kMidiStop), c.stops);
    // The idle case sends nothing, and back() on an empty list is undefined.
    if (c.stops) {
      EXPECT_EQ(sent.back().message, kMidiStop);
    }
    EXPECT_FALSE(m_midi.IsOpen(0));
  }
}

TEST_F(MidiClockTest, EnablingAsksForADeviceOnlyWhenNoneIsChosen) {
  std::vector<std::string> listed;
  int asked = 0;
  int answer = -1;
  m_clock->SetDeviceChooser([&](MidiOutputDialog& dialog) {
    ++asked;
    listed = dialog.Names();
    return answer;
  });
  EXPECT_EQ(m_clock->SetEnabled(1), kMidiClockCancelled);
  EXPECT_FALSE(m_clock->IsEnabled());
  EXPECT_EQ(listed, (std::vector<std::string>{"Synth A", "Drum Machine"}));
  EXPECT_EQ(m_midi.OpenCount(0) + m_midi.OpenCount(1), 0);

  // The chooser holds this variable by reference, so the next enable gets the new answer.
  answer = 1;
  EXPECT_EQ(m_clock->SetEnabled(1), kMidiClockDone);
  EXPECT_TRUE(m_clock->IsEnabled());
  EXPECT_EQ(m_clock->DeviceName(), "Drum Machine");
  EXPECT_TRUE(m_midi.IsOpen(1));
  EXPECT_EQ(m_clock->SetEnabled(1), kMidiClockDone);  // no change: no dialog, no second open
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(m_midi.OpenCount(1), 1);

  // Disabling forgets the device, so the next enable asks again.
  EXPECT_EQ(m_clock->SetEnabled(0), kMidiClockDone);
  EXPECT_EQ(m_clock->DeviceName(), "");
  EXPECT_EQ(m_clock->SetEnabled(1), kMidiClockDone);
  EXPECT_EQ(asked, 3);

  MidiClockOutput unwired(m_midi, m_engine.Source());
  EXPECT_EQ(unwired.SetEnabled(1), kMidiClockCancelled) << "no window layer to ask";
}

TEST_F(MidiClockTest, AFailedOpenReportsTheDeviceAndForgetsIt) {
  m_midi.AddDevice("Busy Port", /*openable=*/false);
  m_midi.AddDevice("Unplugged", true, /*nameFails=*/true);
  // SetUp added two devices, so these have ids 2 and 3. The second could be opened, but its name
  // can't be read, so enabling fails too and the text ends without a name.
  const struct {
    int index;
    const char* text;
  } cases[] = {{2, "Could not open device Busy Port"}, {3, "Could not open device "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(EnableWith(c.index), kMidiClockOpenFailed);
    EXPECT_EQ(m_clock->ErrorText(), c.text);
    EXPECT_STREQ(kMidiErrorCaption, "MIDI Error");
    EXPECT_FALSE(m_clock->IsEnabled());
    EXPECT_EQ(m_clock->DeviceName(), "");
    // The next try asks again and can succeed.
    EXPECT_EQ(EnableWith(0), kMidiClockDone);
    // Disabling forgets the device; otherwise the next round would not ask and its failing device
    // would not be tried.
    EXPECT_EQ(m_clock->SetEnabled(0), kMidiClockDone);
  }
  // The name is put in as plain text, so percent signs in it are not read as a format.
  EXPECT_EQ(MidiOpenFailureText("%s%n"), "Could not open device %s%n");
}

TEST_F(MidiClockTest, TheDeviceIsFoundByNameIgnoringCase) {
  m_midi.AddDevice("DRUM machine");
  // Choosing the third entry opens the first whose name matches.
  ASSERT_EQ(EnableWith(2), kMidiClockDone);
  // Both names match without regard to case, and the lower id wins although the dialog returned 2.
  EXPECT_TRUE(m_midi.IsOpen(1));
  EXPECT_FALSE(m_midi.IsOpen(2));
}

TEST_F(MidiClockTest, StripControlsFollowTheClock) {
  MidiClockControls controls(*m_clock);
  m_clock->SetDeviceChooser([](MidiOutputDialog&) { return -1; });
  controls.SetMasterBox(true);  // cancelled
  EXPECT_FALSE(controls.Checked());
  EXPECT_FALSE(controls.StartEnabled());
  EXPECT_FALSE(controls.StopEnabled());

  m_clock->SetDeviceChooser([](MidiOutputDialog&) { return 0; });
  EXPECT_EQ(controls.SetMasterBox(true), kMidiClockDone);
  EXPECT_TRUE(controls.Checked());
  EXPECT_TRUE(controls.StartEnabled());
  EXPECT_FALSE(controls.StopEnabled());

  controls.PressStart();
  EXPECT_EQ(m_clock->GetState(), MidiClockOutput::kStartRequested);
  EXPECT_FALSE(controls.StartEnabled());
  EXPECT_TRUE(controls.StopEnabled());
  // No wrap has come yet, so this withdraws a waiting Start. The buttons are checked at once,
  // without waiting for the worker.
  controls.PressStop();
  EXPECT_TRUE(controls.StartEnabled());
  EXPECT_FALSE(controls.StopEnabled());

  EXPECT_EQ(controls.Refresh(), kMidiClockDone);
  EXPECT_TRUE(controls.Checked());
  EXPECT_EQ(m_midi.OpenCount(0), 1) << "re-applying an open clock does not reopen it";

  controls.SetMasterBox(false);
  EXPECT_FALSE(controls.StartEnabled());
  EXPECT_FALSE(m_midi.IsOpen(0));

  m_midi.AddDevice("Busy Port", /*openable=*/false);
  m_clock->SetDeviceChooser([](MidiOutputDialog&) { return 2; });
  // A failed open is treated like a cancelled dialog: the controls show what the clock is, not
  // what was clicked.
  EXPECT_EQ(controls.SetMasterBox(true), kMidiClockOpenFailed);
  EXPECT_FALSE(controls.Checked()) << "the box is cleared again";
  EXPECT_FALSE(controls.StartEnabled());
}

}  // namespace
