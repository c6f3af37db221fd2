#pragma once
// A JACK client of the test's own listening to the desktop client's left
// output: the loudest sample since the last Reset, and the last second as
// it sounded, so that a test can tell a remote musician's tone from the
// metronome's clicks.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace desktopjam {

class OutputProbe {
 public:
  bool Open() {
    m_client = jack_client_open("probe", JackNoStartServer, nullptr);
    if (!m_client) return false;
    m_rate = static_cast<int>(jack_get_sample_rate(m_client));
    // Sized before the callback runs: it only stores.
    m_ring = std::vector<std::atomic<float>>(static_cast<size_t>(m_rate));
    m_in = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(m_client, &Process, this);
    return m_in && jack_activate(m_client) == 0 && jack_connect(m_client, "zarvel:out_left", "probe:in") == 0;
  }
  ~OutputProbe() {
    if (m_client) jack_client_close(m_client);
  }
  void Reset() { m_peak = 0; }
  float Peak() const { return m_peak; }
  int Rate() const { return m_rate; }

  // The last second in order, oldest first; zeros before the probe heard
  // that much. A block the callback writes during the copy may show up at
  // the start, which a second-long measurement does not notice.
  std::vector<float> LastSecond() const {
    const size_t n = m_ring.size();
    const size_t end = m_written.load(std::memory_order_acquire);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = m_ring[(end + i) % n].load(std::memory_order_relaxed);
    return out;
  }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<OutputProbe*>(arg);
    const auto* s = static_cast<const float*>(jack_port_get_buffer(self->m_in, frames));
    const size_t n = self->m_ring.size();
    size_t at = self->m_written.load(std::memory_order_relaxed);
    float peak = self->m_peak;
    for (jack_nframes_t i = 0; i < frames; ++i, ++at) {
      peak = std::max(peak, std::fabs(s[i]));
      self->m_ring[at % n].store(s[i], std::memory_order_relaxed);
    }
    self->m_peak = peak;
    self->m_written.store(at, std::memory_order_release);
    return 0;
  }
  jack_client_t* m_client = nullptr;
  jack_port_t* m_in = nullptr;
  int m_rate = 0;
  std::vector<std::atomic<float>> m_ring;
  std::atomic<size_t> m_written{0};
  std::atomic<float> m_peak{0};
};

}  // namespace desktopjam
