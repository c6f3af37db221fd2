/*
 * Presents the ports of the ALSA and JACK back ends as one numbered list and opens a port by its
 * number. A listing asks each back end afresh and replaces the table that lookups and opens share
 * under the lock, so no id is valid until NumOutDevices has run. ShortMessageLength stands apart
 * as the check the devices use to size a packed message.
 */
#include "platform/midi.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/midibackend.h"

namespace platform {

int ShortMessageLength(uint32_t message) {
  const unsigned status = message & 0xFFu;
  if (status < 0x80) return 0;
  // The mask joins 0xC0 and 0xD0: 0xC5 and 0xD5 both give 0xC0, hence 2 bytes, while 0x95 gives
  // 0x80, hence 3.
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change, channel pressure: one data byte
  switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 2;
    case 0xF2:  // song position
      return 3;
    case 0xF0:  // system exclusive and its end are not short messages
    case 0xF7:
      return 0;
    default:  // tune request, real-time messages and undefined system bytes
      return 1;
  }
}

namespace {

using BackendFactory = std::unique_ptr<MidiBackend> (*)();

// In listing order.
constexpr BackendFactory kBackends[] = {CreateAlsaSeqBackend, CreateJackMidiBackend};

class SystemMidi final : public MidiApi {
 public:
  int NumOutDevices() override {
    std::vector<Entry> entries;
    for (size_t b = 0; b < std::size(kBackends); ++b) {
      std::unique_ptr<MidiBackend> backend = kBackends[b]();
      if (!backend) continue;
      std::vector<std::string> names;
      backend->ListOutputs(names);
      for (std::string& name : names) entries.push_back({b, std::move(name)});
    }
    // Taken only after the ports have been queried, so a slow back end does not hold up lookups on
    // other threads.
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries = std::move(entries);
    return static_cast<int>(m_entries.size());
  }

  int OutDeviceName(int id, std::string& name) override {
    std::lock_guard<std::mutex> hold(m_lock);
    if (id < 0 || id >= static_cast<int>(m_entries.size())) return kMidiBadDevice;
    name = m_entries[static_cast<size_t>(id)].name;
    return kMidiOk;
  }

  int OpenOut(MidiOutDevice** device, int id) override {
    *device = nullptr;
    Entry entry;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (id < 0 || id >= static_cast<int>(m_entries.size())) return kMidiBadDevice;
      entry = m_entries[static_cast<size_t>(id)];
    }
    // This back end goes when the function returns; the device stays usable because it holds a
    // client of its own.
    std::unique_ptr<MidiBackend> backend = kBackends[entry.backend]();
    if (!backend) return kMidiError;
    *device = backend->Open(entry.name);
    return *device ? kMidiOk : kMidiError;
  }

  double TimeMs() override { return static_cast<double>(MonotonicMicros()) / 1000.0; }
  // Rounds up, so 1.0004 ms becomes 1001 microseconds; cutting the fraction would set the deadline
  // too early.
  void SleepUntilMs(double ms) override { SleepUntilMonotonicMicros(static_cast<int64_t>(std::ceil(ms * 1000.0))); }

 private:
  struct Entry {
    size_t backend = 0;
    std::string name;
  };
  std::mutex m_lock;
  std::vector<Entry> m_entries;
};

}  // namespace

MidiApi& SystemMidiApi() {
  static SystemMidi api;
  return api;
}

}  // namespace platform
