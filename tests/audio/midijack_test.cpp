// The MIDI clock on JACK MIDI: the devices the system lists on a dummy JACK
// server, and a clock driven by a real engine in a jam on a real server,
// received by a JACK client standing in for the gear.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "audio/intervalclockfake.h"
#include "audio/jackserver.h"
#include "audio/midiclockoutput.h"
#include "audio/midireceiver.h"
#include "e2e/jampeers.h"
#include "engine/intervalclient.h"
#include "platform/midi.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 256;

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
  const auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

std::vector<std::string> ListedNames(platform::MidiApi& midi) {
  std::vector<std::string> names;
  const int count = midi.NumOutDevices();
  for (int id = 0; id < count; ++id) {
    std::string name;
    EXPECT_EQ(midi.OutDeviceName(id, name), platform::kMidiOk);
    names.push_back(name);
  }
  return names;
}

std::vector<uint8_t> Statuses(const std::vector<MidiReceiver::Event>& events) {
  std::vector<uint8_t> bytes;
  for (const auto& e : events) bytes.push_back(e.status);
  return bytes;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class MidiOnJack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_jack.Start(kRate, kPeriod)) << m_jack.Home().Read("jackd.log"); }
  JackServer m_jack;
  platform::MidiApi& m_midi = platform::SystemMidiApi();
};

TEST_F(MidiOnJack, MidiInputPortsAreTheDevicesAndMessagesArriveInOrder) {
  MidiReceiver gear;
  ASSERT_TRUE(gear.Open("zarvel-test-gear"));
  const std::vector<std::string> names = ListedNames(m_midi);
  const int id = IndexOf(names, gear.PortName());
  ASSERT_GE(id, 0) << "listed: " << ::testing::PrintToString(names);
  EXPECT_EQ(IndexOf(names, gear.AudioPortName()), -1) << "an audio port is no MIDI device";
  for (const std::string& name : names) EXPECT_EQ(name.find("zarvel-midi"), std::string::npos) << name;

  platform::MidiOutDevice* device = nullptr;
  ASSERT_EQ(m_midi.OpenOut(&device, id), platform::kMidiOk);
  EXPECT_EQ(device->ShortMsg(0xF0), platform::kMidiInvalidParam);
  for (const uint32_t message : {0xFAu, 0xF8u, 0x403C90u, 0xF8u, 0xFCu}) EXPECT_EQ(device->ShortMsg(message), 0);
  // Closing lets what was sent reach the gear first.
  delete device;
  const auto events = gear.Events();
  EXPECT_EQ(Statuses(events), (std::vector<uint8_t>{0xFA, 0xF8, 0x90, 0xF8, 0xFC}));
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2].size, 3);
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].frame, events[i - 1].frame);

  // A port that went away between listing and opening cannot be opened.
  ASSERT_EQ(m_midi.NumOutDevices(), static_cast<int>(names.size()));
  gear.Close();
  device = nullptr;
  EXPECT_EQ(m_midi.OpenOut(&device, id), platform::kMidiError);
  EXPECT_EQ(device, nullptr);
}

TEST_F(MidiOnJack, AServerThatGoesAwayWhileTheClockRunsLeavesItToBeDisabled) {
  MidiReceiver gear;
  ASSERT_TRUE(gear.Open("zarvel-test-gear"));
  IntervalClockFake engine;
  MidiClockOutput clock(m_midi, engine.Source());
  clock.SetDeviceChooser([&](MidiOutputDialog& dialog) { return IndexOf(dialog.Names(), gear.PortName()); });
  ASSERT_EQ(clock.SetEnabled(1), kMidiClockDone) << clock.ErrorText();
  engine.Set(9000);
  clock.RequestStart();
  ASSERT_TRUE(engine.WaitForReads(3));
  engine.Set(0);
  ASSERT_TRUE(WaitFor([&] { return gear.Count() > 10; }, 3000));
  m_jack.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Another strip looks for devices meanwhile, which tries a server in vain.
  EXPECT_EQ(m_midi.NumOutDevices(), 0);
  EXPECT_EQ(clock.SetEnabled(0), kMidiClockDone);
  EXPECT_FALSE(clock.IsEnabled());
  // With no server there is nothing to choose, and nothing opens.
  clock.SetDeviceChooser([](MidiOutputDialog& dialog) { return static_cast<int>(dialog.Names().size()) - 1; });
  EXPECT_EQ(clock.SetEnabled(1), kMidiClockCancelled);
}

// The jam's engine, fed blocks by the gear's own process cycle so that its
// interval clock runs on the JACK server's pace.
class EngineInJam {
 public:
  ~EngineInJam() {
    m_stop = true;
    if (m_runner.joinable()) m_runner.join();
  }
  bool Join(const std::string& address, const std::string& workDir) {
    m_client.SetWorkDir(workDir.c_str());
    m_client.Connect(address.c_str(), "anonymous:clock", "");
    m_runner = std::thread([this] {
      while (!m_stop) {
        while (m_client.Run() == 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    return WaitFor([&] { return m_client.GetStatus() == 0 && m_client.IsClockRunning(); }, 10000);
  }
  void Block(jack_nframes_t frames) {
    const int n = static_cast<int>(std::min<jack_nframes_t>(frames, kMaxBlock));
    float* inputs[1] = {m_silence};
    float* outputs[2] = {m_left, m_right};
    m_client.ProcessAudioBlock(inputs, 1, outputs, 2, n, kRate);
  }
  // What the clock reads of it.
  IntervalClockSource Source() {
    return [this](int* position, int* bpm) {
      m_client.GetIntervalPosition(position, nullptr);
      *bpm = IntervalClientTestPeer::ActiveBpm(m_client).load();
      return true;
    };
  }
  engine::IntervalClient m_client;

 private:
  static constexpr jack_nframes_t kMaxBlock = 4096;
  float m_silence[kMaxBlock] = {};
  float m_left[kMaxBlock] = {};
  float m_right[kMaxBlock] = {};
  std::atomic<bool> m_stop{false};
  std::thread m_runner;
};

TEST_F(MidiOnJack, GearFollowsTheJamStartingAtAnIntervalWrap) {
  testsupport::ChildProcess server;
  const std::string address = jampeers::StartServer(server);  // 240 BPM, 4 BPI: one-second intervals
  ASSERT_FALSE(address.empty()) << server.Log();
  EngineInJam jam;
  MidiReceiver gear;
  ASSERT_TRUE(gear.Open(
      "zarvel-test-gear", [&](jack_nframes_t frames) { jam.Block(frames); },
      [&](MidiReceiver::Event& e) {
        jam.m_client.GetIntervalPosition(&e.mark[0], nullptr);
        e.mark[1] = jam.m_client.GetIntervalCount();
      }));
  ASSERT_TRUE(jam.Join(address, m_jack.Home().Path())) << server.Log();
  // The server's tempo takes effect at the next block.
  ASSERT_TRUE(WaitFor([&] { return IntervalClientTestPeer::ActiveBpm(jam.m_client).load() == 240; }, 2000));
  int length = 0, position = 0;
  jam.m_client.GetIntervalPosition(&position, &length);
  ASSERT_EQ(length, kRate);

  MidiClockOutput clock(m_midi, jam.Source());
  clock.SetDeviceChooser([&](MidiOutputDialog& dialog) { return IndexOf(dialog.Names(), gear.PortName()); });
  ASSERT_EQ(clock.SetEnabled(1), kMidiClockDone) << clock.ErrorText();

  // Start is pressed in the middle of an interval.
  ASSERT_TRUE(WaitFor([&] {
    jam.m_client.GetIntervalPosition(&position, nullptr);
    return position > length / 3 && position < length / 2;
  }, 5000));
  const int pressedIn = jam.m_client.GetIntervalCount();
  clock.RequestStart();
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  clock.RequestStop();
  ASSERT_TRUE(WaitFor([&] { return clock.GetState() == MidiClockOutput::kIdle; }, 2000));
  ASSERT_TRUE(WaitFor([&] { return !gear.Events().empty() && gear.Events().back().status == 0xFC; }, 2000));

  // Started again, then unticked while it runs: Stop reaches the gear before the port closes.
  const size_t firstRun = gear.Count();
  clock.RequestStart();
  ASSERT_TRUE(WaitFor([&] { return gear.Count() > firstRun + 24; }, 3000)) << "a beat of the second run";
  ASSERT_EQ(clock.SetEnabled(0), kMidiClockDone);
  std::vector<MidiReceiver::Event> events = gear.Events();
  gear.Close();
  EXPECT_EQ(gear.Dropped(), 0u);

  // Two runs: Start, clocks, Stop each.
  ASSERT_FALSE(events.empty());
  const auto second = std::find_if(events.begin() + 1, events.end(), [](auto& e) { return e.status == 0xFA; });
  ASSERT_NE(second, events.end());
  for (const auto& run : {std::vector<MidiReceiver::Event>(events.begin(), second),
                          std::vector<MidiReceiver::Event>(second, events.end())}) {
    ASSERT_GE(run.size(), 2u);
    EXPECT_EQ(run.front().status, 0xFA);
    EXPECT_EQ(run.back().status, 0xFC);
    for (size_t i = 1; i + 1 < run.size(); ++i) ASSERT_EQ(run[i].status, 0xF8) << "message " << i;
    // Start arrives at the beginning of an interval: a few periods late at
    // most (the worker's pass, one JACK period on the way out).
    EXPECT_LT(run.front().mark[0], kRate / 20) << "Start arrived " << run.front().mark[0] << " samples in";
    // 24 clocks per beat at 240 BPM: one every 500 frames, the first one
    // period after Start; the count matches the time Start to Stop.
    const double framesPerClock = kRate * 60.0 / (240 * 24);
    const double span = static_cast<double>(run.back().frame - run.front().frame);
    const long clocks = static_cast<long>(run.size()) - 2;
    EXPECT_NEAR(static_cast<double>(clocks), span / framesPerClock, 3.0 + 0.02 * span / framesPerClock);
  }
  // The first run began at the wrap after Start was pressed, not earlier.
  EXPECT_EQ(events.front().mark[1], pressedIn + 1);
  const long firstRunClocks = static_cast<long>(second - events.begin()) - 2;
  EXPECT_GE(firstRunClocks, 2 * 96 - 10) << "about two seconds of clocks in the first run";
}

}  // namespace
