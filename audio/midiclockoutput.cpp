#include "audio/midiclockoutput.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <strings.h>

const char kMidiErrorCaption[] = "MIDI Error";

std::string MidiOpenFailureText(const std::string& device) { return "Could not open device " + device; }

double MidiTickPeriodMs(int bpm) {
  const int64_t clocksPerMinute = static_cast<int64_t>(static_cast<double>(bpm) * 24.0);
  if (clocksPerMinute <= 0) return std::numeric_limits<double>::infinity();
  return 60000.0 / static_cast<double>(clocksPerMinute);
}

namespace {
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

MidiClockOutput::MidiClockOutput(platform::MidiApi& api, IntervalClockSource source)
    : m_api(api), m_source(std::move(source)) {}

MidiClockOutput::~MidiClockOutput() { SetEnabled(0); }

int MidiClockOutput::SetEnabled(int flag) {
  flag = flag ? 1 : 0;
  if (flag == m_enabled) return kMidiClockDone;
  m_enabled = flag;
  EndWorker();
  if (!flag) {
    m_deviceName.clear();
    return kMidiClockDone;
  }
  if (m_deviceName.empty()) {
    MidiOutputDialog dialog(m_api);
    const int index = m_chooser ? m_chooser(dialog) : MidiOutputDialog::Cancel();
    if (index < 0) {
      m_enabled = 0;
      return kMidiClockCancelled;
    }
    m_deviceName = MidiOutputName(m_api, index);
  }
  m_stopWorker.store(false);
  m_openStatus.store(-1);
  m_hasWorker = m_worker.Start([this, realtime = m_realtimeWorker] { Work(realtime); });
  if (!m_hasWorker) m_openStatus.store(1);
  while (m_openStatus.load(std::memory_order_acquire) == -1) SleepMs(1);
  if (m_openStatus.load() == 0) return kMidiClockDone;
  EndWorker();  // it has ended on its own
  m_errorText = MidiOpenFailureText(m_deviceName);
  m_enabled = 0;
  m_deviceName.clear();
  return kMidiClockOpenFailed;
}

void MidiClockOutput::EndWorker() {
  if (!m_hasWorker) return;
  m_stopWorker.store(true, std::memory_order_release);
  m_worker.Join();
  m_hasWorker = false;
}

bool MidiClockOutput::ReadPosition(int* position, int* bpm) {
  int unusedBpm = 0;
  return m_source && m_source(position, bpm ? bpm : &unusedBpm);
}

void MidiClockOutput::Work(bool realtime) {
  // At normal priority a clock that wakes behind a busy neighbour's slice is
  // late by that slice; short slices let it in when it wakes.
  if (!realtime || !platform::RaiseCurrentThreadPriority()) platform::RequestShortTimeSlices();
  // The device is remembered by name: its number may have changed since it
  // was chosen.
  int id = -1;
  const int count = m_api.NumOutDevices();
  for (int i = 0; i < count && id < 0; ++i) {
    const std::string name = MidiOutputName(m_api, i);
    if (!name.empty() && strcasecmp(name.c_str(), m_deviceName.c_str()) == 0) id = i;
  }
  m_out = nullptr;
  if (id < 0 || m_api.OpenOut(&m_out, id) != platform::kMidiOk) {
    m_out = nullptr;
    m_openStatus.store(1, std::memory_order_release);
    return;
  }
  m_lastPosition = 0;
  m_openStatus.store(0, std::memory_order_release);

  while (!m_stopWorker.load(std::memory_order_acquire)) {
    // One reading per pass: a wrap that came between two readings of one
    // pass would be lost, the second one becoming the last position.
    int position = 0, bpm = 0;
    const bool known = ReadPosition(&position, &bpm);
    // While running, the next pass is a deadline on the clock's own time.
    bool timed = false;
    double wakeMs = 0;
    switch (m_state.load(std::memory_order_acquire)) {
      case kIdle:
        SleepMs(20);
        break;
      case kRunning: {
        // Late clocks go out in a burst, and the clock never drifts from the
        // time of Start.
        const double now = m_api.TimeMs();
        while (m_lastTickMs + m_tickPeriodMs < now) {
          m_out->ShortMsg(kMidiTimingClock);
          m_lastTickMs += m_tickPeriodMs;
        }
        // A plain 1 ms pause after the pass would send each clock up to a
        // pass late; waking at its due time instead leaves only the
        // scheduler's own delay.
        wakeMs = std::min(now + 1.0, m_lastTickMs + m_tickPeriodMs);
        timed = true;
        break;
      }
      case kStopRequested: {
        m_out->ShortMsg(kMidiStop);
        // A start asked for meanwhile is kept.
        int expected = kStopRequested;
        m_state.compare_exchange_strong(expected, kIdle);
        break;
      }
      case kStartRequested:
        // The interval has just wrapped when the position went back.
        if (known && position < m_lastPosition) {
          m_out->ShortMsg(kMidiStart);
          m_tickPeriodMs = MidiTickPeriodMs(bpm);
          m_lastTickMs = m_api.TimeMs();
          // A stop asked for meanwhile is kept and sends Stop next.
          int expected = kStartRequested;
          m_state.compare_exchange_strong(expected, kRunning);
        }
        break;
    }
    if (known) m_lastPosition = position;
    if (timed)
      m_api.SleepUntilMs(wakeMs);
    else
      SleepMs(1);
  }
  // Gear that was started, or asked to stop, is not left running; a start
  // still waiting for its interval is dropped, so the next enable idles.
  const int state = m_state.exchange(kIdle);
  if (state == kRunning || state == kStopRequested) m_out->ShortMsg(kMidiStop);
  delete m_out;
  m_out = nullptr;
}
