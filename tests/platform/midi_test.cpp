// The MIDI stand-in on this machine as it is: no sequencer in the kernel and,
// here, no JACK server either.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/midi.h"

namespace {

TEST(ShortMessageLength, FollowsTheStatusByte) {
  const struct {
    uint32_t message;
    int length;
  } cases[] = {
      {0x00, 0},     {0x7F, 0},       {0x403C90, 3}, {0x80, 3},  {0xB0, 3},  {0x05C0, 2}, {0xCF, 2},
      {0xD3, 2},     {0xE0, 3},       {0xF0, 0},     {0xF7, 0},  {0xF1, 2},  {0xF2, 3},   {0xF3, 2},
      {0xF6, 1},     {0xF8, 1},       {0xFA, 1},     {0xFC, 1},  {0xFF, 1},
      {0xFFFFFF3C, 0},  // only the low byte is the status
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ShortMessageLength(c.message), c.length) << std::hex << c.message;
}

TEST(SystemMidi, WithNoSequencerAndNoServerThereIsNothingToOpen) {
  const std::string server = "zarvel-no-server-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  platform::MidiApi& midi = platform::SystemMidiApi();
  ASSERT_EQ(midi.NumOutDevices(), 0);
  std::string name = "untouched";
  EXPECT_EQ(midi.OutDeviceName(0, name), platform::kMidiBadDevice);
  EXPECT_EQ(midi.OutDeviceName(-1, name), platform::kMidiBadDevice);
  EXPECT_EQ(name, "untouched");
  platform::MidiOutDevice* device = reinterpret_cast<platform::MidiOutDevice*>(1);
  EXPECT_EQ(midi.OpenOut(&device, 0), platform::kMidiBadDevice);
  EXPECT_EQ(device, nullptr);
  // The clock moves forward in fractions of a millisecond.
  const double a = midi.TimeMs();
  double b = a;
  while (b == a) b = midi.TimeMs();
  EXPECT_GT(b, a);
  EXPECT_LT(b - a, 1.0);
}

TEST(SystemMidi, SleepingUntilATimeNeverEndsBeforeIt) {
  platform::MidiApi& midi = platform::SystemMidiApi();
  const double now = midi.TimeMs();
  // Fractions below the clock's resolution must round up, not down; a time
  // already past (or none at all) returns at once.
  for (const double ahead : {2.0004, 0.0001, 1.5, -5.0}) {
    const double deadline = midi.TimeMs() + ahead;
    midi.SleepUntilMs(deadline);
    EXPECT_GE(midi.TimeMs(), deadline) << ahead;
  }
  midi.SleepUntilMs(-now);
  midi.SleepUntilMs(0);
}

}  // namespace
