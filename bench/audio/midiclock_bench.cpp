// The MIDI clock's timing at 120 BPM over 10 s: the spacing of Timing Clocks
// as the worker sends them (on the monotonic clock) and as gear on a dummy
// JACK server receives them (in the server's frames). Against 20.833 ms:
// the mean period; late_max, how late the worst clock was against the
// schedule that Start set (clock i due i + 1 periods after Start), which is
// the figure held against the 2 ms target; and gap_dev_max, the largest
// difference between the gap of two consecutive clocks and the period.
// Where lateness comes from: away_max is the longest the worker was away
// from the clock between two looks while running (its wake-ups), and
// path_spread how much the way to the gear moved clocks against each other.
// Run with a normal-priority worker and with one asking for real-time
// scheduling. Frame times wrap after a day at 48 kHz; a run is 10 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/jackserver.h"
#include "audio/midiclockoutput.h"
#include "audio/midireceiver.h"
#include "platform/clock.h"
#include "platform/midi.h"

namespace {

constexpr int kRate = 48000;

// The system's devices, with the time each message was handed to one.
class TimedMidi final : public platform::MidiApi {
 public:
  struct Device final : platform::MidiOutDevice {
    Device(platform::MidiOutDevice* inner, TimedMidi& owner) : m_inner(inner), m_owner(owner) {}
    int ShortMsg(uint32_t message) override {
      if (message == kMidiStart) m_owner.m_start = m_owner.m_system.TimeMs();
      if (message == kMidiTimingClock) m_owner.m_sent.push_back(m_owner.m_system.TimeMs());
      return m_inner->ShortMsg(message);
    }
    std::unique_ptr<platform::MidiOutDevice> m_inner;
    TimedMidi& m_owner;
  };
  int NumOutDevices() override { return m_system.NumOutDevices(); }
  int OutDeviceName(int id, std::string& name) override { return m_system.OutDeviceName(id, name); }
  int OpenOut(platform::MidiOutDevice** device, int id) override {
    const int result = m_system.OpenOut(device, id);
    if (result == platform::kMidiOk) *device = new Device(*device, *this);
    return result;
  }
  void SleepUntilMs(double ms) override { m_system.SleepUntilMs(ms); }
  // The worker's own looks at the clock, once it has sent Start.
  double TimeMs() override {
    const double now = m_system.TimeMs();
    if (m_start > 0 && m_looks.size() < m_looks.capacity()) m_looks.push_back(now);
    return now;
  }

  platform::MidiApi& m_system = platform::SystemMidiApi();
  // The worker's alone while it runs; reserved so that it never allocates.
  double m_start = 0;
  std::vector<double> m_sent;
  std::vector<double> m_looks;
};

struct Spacing {
  double meanMs = 0, latestMs = 0, gapDeviationMs = 0;
};

// Times of consecutive clocks in ms, and of the Start before them: clock i
// is due i + 1 periods after Start.
Spacing Measure(double start, const std::vector<double>& times, double periodMs) {
  Spacing s;
  if (times.size() < 2) return s;
  s.meanMs = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
  for (size_t i = 1; i < times.size(); ++i)
    s.gapDeviationMs = std::max(s.gapDeviationMs, std::abs(times[i] - times[i - 1] - periodMs));
  for (size_t i = 0; i < times.size(); ++i)
    s.latestMs = std::max(s.latestMs, times[i] - start - static_cast<double>(i + 1) * periodMs);
  return s;
}

double LargestStep(const std::vector<double>& times) {
  double largest = 0;
  for (size_t i = 1; i < times.size(); ++i) largest = std::max(largest, times[i] - times[i - 1]);
  return largest;
}

void BM_MidiClockTiming(benchmark::State& state) {
  const int bpm = static_cast<int>(state.range(0));
  const bool realtime = state.range(1) != 0;
  const double periodMs = MidiTickPeriodMs(bpm);
  JackServer jack;
  if (!jack.Start(kRate, 256)) {
    state.SkipWithError("jackd could not be started");
    return;
  }
  MidiReceiver gear;
  if (!gear.Open("zarvel-bench-gear")) {
    state.SkipWithError("no gear client");
    return;
  }
  // Four-beat intervals counted on the monotonic clock, as an engine on a
  // sound card would count them.
  const int64_t origin = platform::MonotonicMicros();
  const int64_t intervalSamples = static_cast<int64_t>(4 * 60.0 / bpm * kRate);
  IntervalClockSource source = [&](int* position, int* tempo) {
    const int64_t samples = (platform::MonotonicMicros() - origin) * kRate / 1000000;
    *position = static_cast<int>(samples % intervalSamples);
    *tempo = bpm;
    return true;
  };
  Spacing sent, received;
  size_t clocks = 0;
  double awayMs = 0, pathSpreadMs = 0;
  for (auto _ : state) {
    TimedMidi midi;
    midi.m_sent.reserve(static_cast<size_t>(12000 / periodMs) + 16);
    midi.m_looks.reserve(50000);
    MidiClockOutput clock(midi, source);
    clock.SetRealtimeWorker(realtime);
    clock.SetDeviceChooser([&](MidiOutputDialog& dialog) {
      const auto& names = dialog.Names();
      return static_cast<int>(std::find(names.begin(), names.end(), gear.PortName()) - names.begin());
    });
    if (clock.SetEnabled(1) != kMidiClockDone) {
      state.SkipWithError("the clock did not open the gear's port");
      return;
    }
    clock.RequestStart();
    while (clock.GetState() != MidiClockOutput::kRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::seconds(10));
    clock.SetEnabled(0);
    sent = Measure(midi.m_start, midi.m_sent, periodMs);
    double arrivedStart = 0;
    std::vector<double> arrivals;
    for (const auto& e : gear.Events()) {
      const double ms = static_cast<double>(e.frame) * 1000.0 / kRate;
      if (e.status == kMidiStart) arrivedStart = ms;
      if (e.status == kMidiTimingClock) arrivals.push_back(ms);
    }
    received = Measure(arrivedStart, arrivals, periodMs);
    clocks = arrivals.size();
    awayMs = LargestStep(midi.m_looks);
    double pathMin = 0, pathMax = 0;
    for (size_t i = 0; i < arrivals.size() && i < midi.m_sent.size(); ++i) {
      const double path = (arrivals[i] - arrivedStart) - (midi.m_sent[i] - midi.m_start);
      pathMin = i == 0 ? path : std::min(pathMin, path);
      pathMax = i == 0 ? path : std::max(pathMax, path);
    }
    pathSpreadMs = pathMax - pathMin;
  }
  state.counters["period_ms"] = periodMs;
  state.counters["clocks"] = static_cast<double>(clocks);
  state.counters["sent_mean_ms"] = sent.meanMs;
  state.counters["sent_late_max_ms"] = sent.latestMs;
  state.counters["sent_gap_dev_max_ms"] = sent.gapDeviationMs;
  state.counters["recv_mean_ms"] = received.meanMs;
  state.counters["recv_late_max_ms"] = received.latestMs;
  state.counters["recv_gap_dev_max_ms"] = received.gapDeviationMs;
  state.counters["away_max_ms"] = awayMs;
  state.counters["path_spread_ms"] = pathSpreadMs;
  state.SetLabel(std::to_string(bpm) + " BPM, 10 s, " + (realtime ? "real-time worker" : "normal priority"));
}
BENCHMARK(BM_MidiClockTiming)->Args({120, 0})->Args({120, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
