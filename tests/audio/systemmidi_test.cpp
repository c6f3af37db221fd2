// The multimedia MIDI outputs under wine. Wine lists the ALSA sequencer's
// ports as its MIDI outputs; where the kernel offers no sequencer it lists
// none, and the clock then reports the device it could not open.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/midiclockoutput.h"
#include "platform/midi.h"

namespace {

// The system's MIDI outputs, counting what was sent and what the system took.
class CountingMidi final : public platform::MidiApi {
 public:
  int NumOutDevices() override { return m_system.NumOutDevices(); }
  int OutDeviceName(int id, std::string& name) override { return m_system.OutDeviceName(id, name); }
  int OpenOut(platform::MidiOutDevice** device, int id) override {
    platform::MidiOutDevice* real = nullptr;
    const int r = m_system.OpenOut(&real, id);
    *device = real ? new Counting(real, *this) : nullptr;
    return r;
  }
  double TimeMs() override { return m_system.TimeMs(); }
  void SleepUntilMs(double ms) override { m_system.SleepUntilMs(ms); }

  std::atomic<int> starts{0}, clocks{0}, stops{0}, refused{0};

 private:
  class Counting final : public platform::MidiOutDevice {
   public:
    Counting(platform::MidiOutDevice* real, CountingMidi& owner) : m_real(real), m_owner(owner) {}
    ~Counting() override { delete m_real; }
    int ShortMsg(uint32_t message) override {
      const int r = m_real->ShortMsg(message);
      if (r != platform::kMidiOk) ++m_owner.refused;
      if (message == kMidiStart) ++m_owner.starts;
      if (message == kMidiTimingClock) ++m_owner.clocks;
      if (message == kMidiStop) ++m_owner.stops;
      return r;
    }

   private:
    platform::MidiOutDevice* m_real;
    CountingMidi& m_owner;
  };
  platform::MidiApi& m_system = platform::SystemMidiApi();
};

TEST(SystemMidi, ListsTheSystemsOutputsAndRefusesWhatItDoesNotList) {
  platform::MidiApi& midi = platform::SystemMidiApi();
  const int count = midi.NumOutDevices();
  std::printf("%d MIDI outputs\n", count);
  for (int id = 0; id < count; ++id) {
    std::string name;
    ASSERT_EQ(midi.OutDeviceName(id, name), platform::kMidiOk) << id;
    EXPECT_FALSE(name.empty()) << id;
    std::printf("  %d: %s\n", id, name.c_str());
  }
  for (int id : {-1, count}) {
    std::string name = "untouched";
    EXPECT_EQ(midi.OutDeviceName(id, name), platform::kMidiBadDevice) << id;
    EXPECT_EQ(name, "untouched");
    platform::MidiOutDevice* device = reinterpret_cast<platform::MidiOutDevice*>(1);
    EXPECT_EQ(midi.OpenOut(&device, id), platform::kMidiBadDevice) << id;
    EXPECT_EQ(device, nullptr);
  }
}

// Start at the interval's wrap, 24 Timing Clocks a beat, Stop at the end, all
// taken by the system's device; with no device, the open failure.
TEST(SystemMidi, TheClockSendsStartClocksAndStopToTheFirstOutput) {
  CountingMidi midi;
  std::atomic<int> position{0};
  MidiClockOutput clock(midi, [&](int* p, int* bpm) {
    *p = position.load();
    *bpm = 120;
    return true;
  });
  clock.SetDeviceChooser([](MidiOutputDialog&) { return 0; });
  const int result = clock.SetEnabled(1);
  if (midi.NumOutDevices() == 0) {
    EXPECT_EQ(result, kMidiClockOpenFailed);
    EXPECT_EQ(clock.ErrorText().rfind("Could not open device", 0), 0u) << clock.ErrorText();
    GTEST_SKIP() << "wine lists no MIDI output here (the kernel offers no ALSA sequencer): " << clock.ErrorText();
  }
  ASSERT_EQ(result, kMidiClockDone) << clock.ErrorText();
  position.store(40000);
  clock.RequestStart();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(midi.starts.load(), 0) << "Start before the interval began";
  position.store(10);  // the wrap
  for (int i = 0; i < 400 && midi.clocks.load() < 48; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(midi.starts.load(), 1);
  EXPECT_GE(midi.clocks.load(), 48) << "two beats at 120 BPM";
  clock.SetEnabled(0);
  EXPECT_EQ(midi.stops.load(), 1);
  EXPECT_EQ(midi.refused.load(), 0);
}

}  // namespace
