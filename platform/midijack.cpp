// JACK MIDI ports as MIDI output devices. Opening one registers a client of
// our own with one MIDI output port connected to the chosen input port.
// Messages are stamped with JACK's frame time when they are sent and placed
// at the same offset one period later, so the receiver sees them spaced as
// they were sent, at the cost of one period of latency.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/midibackend.h"

namespace platform {
namespace {

// Tried so that nobody's server is started on our behalf.
jack_client_t* OpenClient(const char* name) {
  jack_status_t status;
  return jack_client_open(name, JackNoStartServer, &status);
}

struct QueuedMessage {
  jack_nframes_t time;
  uint8_t size;
  uint8_t bytes[3];
};

class JackMidiOut final : public MidiOutDevice {
 public:
  // Takes over client; false leaves it for the destructor to close.
  bool Open(jack_client_t* client, const std::string& target) {
    m_client = client;
    jack_port_t* destination = jack_port_by_name(client, target.c_str());
    if (!destination || !(jack_port_flags(destination) & JackPortIsInput) ||
        std::strcmp(jack_port_type(destination), JACK_DEFAULT_MIDI_TYPE) != 0)
      return false;
    m_port = jack_port_register(client, "clock", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    m_ring = jack_ringbuffer_create(4096 * sizeof(QueuedMessage));
    if (!m_port || !m_ring) return false;
    jack_ringbuffer_mlock(m_ring);
    if (jack_set_process_callback(client, &Process, this) != 0) return false;
    jack_on_shutdown(client, &Shutdown, this);
    if (jack_activate(client) != 0) return false;
    m_active = true;
    return jack_connect(client, jack_port_name(m_port), target.c_str()) == 0;
  }

  ~JackMidiOut() override {
    // A client whose server has gone is left as it is: once any open has
    // failed after that (a look for devices), libjack crashes deactivating
    // or closing it. Its process thread has ended with the shutdown call,
    // so the queue can go.
    if (!m_gone.load(std::memory_order_acquire)) {
      if (m_active) {
        DrainQueued();
        jack_deactivate(m_client);
      }
      if (m_client) jack_client_close(m_client);
    }
    if (m_ring) jack_ringbuffer_free(m_ring);
  }

  int ShortMsg(uint32_t message) override {
    const int size = ShortMessageLength(message);
    if (size == 0) return kMidiInvalidParam;
    if (m_gone.load(std::memory_order_acquire)) return kMidiError;
    QueuedMessage queued{jack_frame_time(m_client), static_cast<uint8_t>(size), {}};
    for (int i = 0; i < size; ++i) queued.bytes[i] = static_cast<uint8_t>(message >> (8 * i));
    if (jack_ringbuffer_write_space(m_ring) < sizeof queued) return kMidiError;
    jack_ringbuffer_write(m_ring, reinterpret_cast<const char*>(&queued), sizeof queued);
    return kMidiOk;
  }

 private:
  // The last messages (a Stop before closing) must reach the receiver: wait
  // until the process callback has taken them and one more cycle has begun,
  // which ends the cycle that delivered them. Bounded, for a stalled server.
  void DrainQueued() {
    for (int i = 0; i < 500 && !m_gone.load(std::memory_order_acquire); ++i) {
      if (jack_ringbuffer_read_space(m_ring) == 0) {
        const unsigned seen = m_cycles.load(std::memory_order_acquire);
        for (int j = 0; j < 500 && m_cycles.load(std::memory_order_acquire) == seen &&
                        !m_gone.load(std::memory_order_acquire);
             ++j)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiOut*>(arg);
    void* buffer = jack_port_get_buffer(self->m_port, frames);
    jack_midi_clear_buffer(buffer);
    // Stamps taken during the previous cycle fall in [start - frames, start).
    const jack_nframes_t earliest = jack_last_frame_time(self->m_client) - frames;
    jack_nframes_t lastOffset = 0;
    QueuedMessage queued;
    while (jack_ringbuffer_peek(self->m_ring, reinterpret_cast<char*>(&queued), sizeof queued) == sizeof queued) {
      // Frame times wrap; the signed difference stays right across the wrap.
      const int32_t offset = static_cast<int32_t>(queued.time - earliest);
      if (offset >= static_cast<int32_t>(frames)) break;  // stamped in this cycle: its turn comes next
      jack_nframes_t at = offset < 0 ? 0 : static_cast<jack_nframes_t>(offset);
      if (at < lastOffset) at = lastOffset;
      if (jack_midi_event_write(buffer, at, queued.bytes, queued.size) != 0) break;  // full: next cycle
      lastOffset = at;
      jack_ringbuffer_read_advance(self->m_ring, sizeof queued);
    }
    self->m_cycles.fetch_add(1, std::memory_order_release);
    return 0;
  }

  static void Shutdown(void* arg) { static_cast<JackMidiOut*>(arg)->m_gone.store(true, std::memory_order_release); }

  jack_client_t* m_client = nullptr;
  jack_port_t* m_port = nullptr;
  jack_ringbuffer_t* m_ring = nullptr;
  bool m_active = false;
  std::atomic<bool> m_gone{false};
  std::atomic<unsigned> m_cycles{0};
};

class JackMidiBackend final : public MidiBackend {
 public:
  explicit JackMidiBackend(jack_client_t* lister) : m_lister(lister) {}
  ~JackMidiBackend() override { jack_client_close(m_lister); }

  void ListOutputs(std::vector<std::string>& names) override {
    const char** ports = jack_get_ports(m_lister, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return;
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
  }

  MidiOutDevice* Open(const std::string& name) override {
    jack_client_t* client = OpenClient("zarvel-midi-clock");
    if (!client) return nullptr;
    auto* device = new JackMidiOut;
    if (!device->Open(client, name)) {
      delete device;
      return nullptr;
    }
    return device;
  }

 private:
  jack_client_t* m_lister;
};

}  // namespace

std::unique_ptr<MidiBackend> CreateJackMidiBackend() {
  jack_client_t* lister = OpenClient("zarvel-midi-list");
  if (!lister) return nullptr;
  return std::make_unique<JackMidiBackend>(lister);
}

}  // namespace platform
