// The system MIDI outputs on Linux: the back ends of midibackend.h, listed
// one after the other.
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/midi.h"
#include "platform/midibackend.h"

namespace platform {
namespace {

using BackendFactory = std::unique_ptr<MidiBackend> (*)();

// In listing order.
constexpr BackendFactory kBackends[] = {CreateAlsaSeqBackend, CreateJackMidiBackend};

// Numbers the outputs of all back ends in one list. An id is a position in the list made by the
// latest NumOutDevices call, so that call has to come first; until then the list is empty and each
// id is refused with kMidiBadDevice.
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
    // The lock is taken only for the swap, so asking the back ends does not hold up other threads.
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
      // A copy, so the lock is free while the device opens and a new listing cannot pull the entry
      // away.
      entry = m_entries[static_cast<size_t>(id)];
    }
    std::unique_ptr<MidiBackend> backend = kBackends[entry.backend]();
    if (!backend) return kMidiError;
    *device = backend->Open(entry.name);
    return *device ? kMidiOk : kMidiError;
  }

  double TimeMs() override { return static_cast<double>(MonotonicMicros()) / 1000.0; }
  // Rounded up to whole microseconds so as not to aim early: 2.0004 ms is 2000.4 and becomes 2001.
  void SleepUntilMs(double ms) override { SleepUntilMonotonicMicros(static_cast<int64_t>(std::ceil(ms * 1000.0))); }

 private:
  struct Entry {
    // Index into kBackends.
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
