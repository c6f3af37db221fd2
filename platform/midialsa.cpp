// ALSA sequencer ports as MIDI output devices: every port of another client
// that takes write subscriptions, named "client:port" as ALSA names them.
// Opening one creates a sequencer client of our own with one port connected
// to it; messages go out directly, unqueued, so they leave when sent.
#include <alsa/asoundlib.h>
#include <unistd.h>

#include "platform/midibackend.h"

namespace platform {
namespace {

constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

snd_seq_t* OpenSequencer() {
  // Without the kernel's sequencer ALSA would say so on standard error at
  // every look; its absence is ordinary here.
  if (access("/dev/snd/seq", F_OK) != 0) return nullptr;
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return nullptr;
  return seq;
}

// Calls found(name, address) for every port of another client one can send to.
template <typename Found>
void ForEachWritablePort(snd_seq_t* seq, Found found) {
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  const int self = snd_seq_client_id(seq);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM || id == self) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      if ((caps & kWritable) != kWritable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      const std::string name =
          std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port);
      if (found(name, *snd_seq_port_info_get_addr(port))) return;
    }
  }
}

class AlsaSeqOut final : public MidiOutDevice {
 public:
  AlsaSeqOut(snd_seq_t* seq, int port, snd_midi_event_t* encoder) : m_seq(seq), m_port(port), m_encoder(encoder) {}
  ~AlsaSeqOut() override {
    snd_seq_drain_output(m_seq);
    snd_midi_event_free(m_encoder);
    snd_seq_close(m_seq);
  }

  int ShortMsg(uint32_t message) override {
    const int size = ShortMessageLength(message);
    if (size == 0) return kMidiInvalidParam;
    unsigned char bytes[3];
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(message >> (8 * i));
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // Each message starts afresh: no running status carried over.
    snd_midi_event_reset_encode(m_encoder);
    if (snd_midi_event_encode(m_encoder, bytes, size, &event) != size || event.type == SND_SEQ_EVENT_NONE)
      return kMidiError;
    snd_seq_ev_set_source(&event, m_port);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    return snd_seq_event_output_direct(m_seq, &event) < 0 ? kMidiError : kMidiOk;
  }

 private:
  snd_seq_t* m_seq;
  int m_port;
  snd_midi_event_t* m_encoder;
};

class AlsaSeqBackend final : public MidiBackend {
 public:
  explicit AlsaSeqBackend(snd_seq_t* lister) : m_lister(lister) {}
  ~AlsaSeqBackend() override { snd_seq_close(m_lister); }

  void ListOutputs(std::vector<std::string>& names) override {
    ForEachWritablePort(m_lister, [&](const std::string& name, const snd_seq_addr_t&) {
      names.push_back(name);
      return false;
    });
  }

  MidiOutDevice* Open(const std::string& name) override {
    snd_seq_t* seq = OpenSequencer();
    if (!seq) return nullptr;
    snd_seq_set_client_name(seq, "Zarvel MIDI clock");
    bool found = false;
    snd_seq_addr_t target{};
    ForEachWritablePort(seq, [&](const std::string& candidate, const snd_seq_addr_t& address) {
      if (candidate != name) return false;
      target = address;
      return found = true;
    });
    const int port = found ? snd_seq_create_simple_port(seq, "clock", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION)
                           : -1;
    snd_midi_event_t* encoder = nullptr;
    if (port < 0 || snd_seq_connect_to(seq, port, target.client, target.port) < 0 ||
        snd_midi_event_new(16, &encoder) < 0) {
      snd_seq_close(seq);
      return nullptr;
    }
    snd_midi_event_no_status(encoder, 1);
    return new AlsaSeqOut(seq, port, encoder);
  }

 private:
  snd_seq_t* m_lister;
};

}  // namespace

std::unique_ptr<MidiBackend> CreateAlsaSeqBackend() {
  snd_seq_t* lister = OpenSequencer();
  if (!lister) return nullptr;
  return std::make_unique<AlsaSeqBackend>(lister);
}

}  // namespace platform
