#pragma once
// External MIDI gear as a JACK client: one MIDI input port that keeps every
// message it receives with the frame time it arrived at. A hook may run in
// the same process cycle (an engine fed with blocks) and mark each message
// with what it sees. Events are kept in memory reserved up front; the
// process callback only fills them.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class MidiReceiver {
 public:
  struct Event {
    uint8_t status = 0;
    uint8_t size = 0;
    jack_nframes_t frame = 0;  // absolute frame time of arrival
    int mark[2] = {0, 0};      // filled by the marker
  };
  // Process thread, once per cycle after the messages were read.
  using CycleHook = std::function<void(jack_nframes_t frames)>;
  // Process thread, once per message as it is read.
  using Marker = std::function<void(Event& event)>;

  explicit MidiReceiver(size_t capacity = 200000) : m_events(capacity) {}
  ~MidiReceiver() { Close(); }

  // Registers "<name>:in" (MIDI) and "<name>:audio" (an audio input, which
  // is no MIDI device); false when the server is not there.
  bool Open(const char* name, CycleHook hook = {}, Marker marker = {}) {
    m_hook = std::move(hook);
    m_marker = std::move(marker);
    jack_status_t status;
    m_client = jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (!m_client) return false;
    m_in = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    m_audio = jack_port_register(m_client, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_on_shutdown(m_client, [](void* arg) { static_cast<MidiReceiver*>(arg)->m_gone = true; }, this);
    return m_in && m_audio && jack_set_process_callback(m_client, &Process, this) == 0 &&
           jack_activate(m_client) == 0;
  }
  void Close() {
    if (!m_client) return;
    // A client whose server has gone is left as it is: once any open has
    // failed after that, libjack crashes deactivating or closing it.
    if (!m_gone) {
      jack_deactivate(m_client);
      jack_client_close(m_client);
    }
    m_client = nullptr;
  }
  std::string PortName() const { return jack_port_name(m_in); }
  std::string AudioPortName() const { return jack_port_name(m_audio); }
  jack_nframes_t SampleRate() const { return jack_get_sample_rate(m_client); }

  // What arrived so far; safe while the client runs.
  std::vector<Event> Events() const {
    const size_t n = m_count.load(std::memory_order_acquire);
    return std::vector<Event>(m_events.begin(), m_events.begin() + static_cast<long>(n));
  }
  size_t Count() const { return m_count.load(std::memory_order_acquire); }
  // Messages that did not fit.
  size_t Dropped() const { return m_dropped.load(); }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<MidiReceiver*>(arg);
    void* buffer = jack_port_get_buffer(self->m_in, frames);
    const jack_nframes_t start = jack_last_frame_time(self->m_client);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t in;
      if (jack_midi_event_get(&in, buffer, i) != 0 || in.size == 0) continue;
      const size_t n = self->m_count.load(std::memory_order_relaxed);
      if (n == self->m_events.size()) {
        self->m_dropped.fetch_add(1);
        continue;
      }
      Event& e = self->m_events[n];
      e.status = in.buffer[0];
      e.size = static_cast<uint8_t>(in.size);
      e.frame = start + in.time;
      if (self->m_marker) self->m_marker(e);
      self->m_count.store(n + 1, std::memory_order_release);
    }
    if (self->m_hook) self->m_hook(frames);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  jack_port_t* m_in = nullptr;
  jack_port_t* m_audio = nullptr;
  CycleHook m_hook;
  Marker m_marker;
  std::vector<Event> m_events;
  std::atomic<size_t> m_count{0};
  std::atomic<size_t> m_dropped{0};
  std::atomic<bool> m_gone{false};
};
