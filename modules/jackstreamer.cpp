// The streamer of mode 3 as a loadable module on a JACK server. The client
// gives it "%d:%d,%d:%d,%d": the server (0 is the default server; no other
// is known), the first and last input channel, and the left and right output
// channel, channels counting the server's physical capture and playback
// ports from 0. The callback runs inside the server's process callback on
// the server's own port buffers, one call per server period.
#include <jack/jack.h>

#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/asiomodule.h"
#include "modules/asioconfig.h"
#include "modules/asiopage.h"
#include "streamer/audiostreamer.h"

namespace {

constexpr int kMaxInputs = kAsioMaxInputs;

// The connections the musician made by hand, by our port's short name, kept
// from one open to the next for as long as the module is loaded: every
// reconnect to a jam closes and reopens the streamer, and a patch made in a
// JACK patchbay must not be lost at each.
struct HandConnections {
  std::mutex lock;
  std::map<std::string, std::set<std::string>> byPort;
};
HandConnections& Remembered() {
  static HandConnections remembered;
  return remembered;
}

// Whom to tell that a streamer's server went away (the client's, when it
// asked to be told).
std::atomic<AudioStreamerStoppedFunction> g_stopped{nullptr};

class JackStreamer final : public AudioStreamer {
 public:
  ~JackStreamer() override {
    if (m_client) {
      // A server that went away has nothing to remember or deactivate; its
      // client only needs closing.
      if (!m_serverGone.load()) {
        RememberHandConnections();
        jack_deactivate(m_client);  // waits for a running process callback
      }
      jack_client_close(m_client);
    }
  }

  const char* InputChannelName(int index) override {
    if (index < 0 || index >= static_cast<int>(m_inputNames.size())) return nullptr;
    return m_inputNames[static_cast<size_t>(index)].c_str();
  }

  bool Open(int firstInput, int lastInput, int left, int right, AudioProcessCallback callback) {
    m_callback = callback;
    jack_status_t status;
    m_client = jack_client_open("zarvel", JackNoStartServer, &status);
    if (!m_client) return false;
    const char** capture = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
    const char** playback = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    // Everything the process callback reads is in place before activation.
    bool ok = Register(firstInput, lastInput, capture);
    jack_on_info_shutdown(m_client, &JackStreamer::ServerGone, this);
    m_sampleRate = static_cast<int32_t>(jack_get_sample_rate(m_client));
    m_inputChannels = static_cast<int32_t>(m_inputs.size());
    m_outputChannels = 2;
    m_bitsPerSample = 32;  // the server's own floats
    if (ok) ok = jack_activate(m_client) == 0;
    if (ok) Connect(firstInput, left, right, capture, playback);
    if (ok) RestoreHandConnections();
    m_running = ok;
    jack_free(capture);
    jack_free(playback);
    return ok;
  }

 private:
  static int Count(const char** ports) {
    int n = 0;
    while (ports && ports[n]) ++n;
    return n;
  }

  bool Register(int firstInput, int lastInput, const char** capture) {
    const int physicalIn = Count(capture);
    for (int c = firstInput; c <= lastInput; ++c) {
      char name[32];
      snprintf(name, sizeof name, "in_%d", c + 1);
      jack_port_t* port = jack_port_register(m_client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      if (!port) return false;
      m_inputs.push_back(port);
      // Named after what feeds it, as the musician knows the socket.
      m_inputNames.push_back(c < physicalIn ? capture[c] : jack_port_name(port));
    }
    m_outputs[0] = jack_port_register(m_client, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    m_outputs[1] = jack_port_register(m_client, "out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!m_outputs[0] || !m_outputs[1]) return false;
    return jack_set_process_callback(m_client, &JackStreamer::Process, this) == 0;
  }

  // Connections are a convenience: a missing system port leaves ours free
  // for the musician to connect.
  void Connect(int firstInput, int left, int right, const char** capture, const char** playback) {
    const int physicalIn = Count(capture), physicalOut = Count(playback);
    for (size_t i = 0; i < m_inputs.size(); ++i) {
      const int c = firstInput + static_cast<int>(i);
      if (c < physicalIn) ConnectOwn(m_inputs[i], capture[c]);
    }
    if (left < physicalOut) ConnectOwn(m_outputs[0], playback[left]);
    if (right < physicalOut) ConnectOwn(m_outputs[1], playback[right]);
  }

  // Connects one of our ports with another port, whichever way the signal
  // flows between them; true when connected.
  bool Link(jack_port_t* ours, const std::string& other) {
    const bool input = (jack_port_flags(ours) & JackPortIsInput) != 0;
    const char* own = jack_port_name(ours);
    const int r = input ? jack_connect(m_client, other.c_str(), own) : jack_connect(m_client, own, other.c_str());
    return r == 0 || r == EEXIST;
  }
  void ConnectOwn(jack_port_t* ours, const char* other) {
    if (Link(ours, other)) m_own.insert({jack_port_short_name(ours), other});
  }

  std::vector<jack_port_t*> Ports() const {
    std::vector<jack_port_t*> ports(m_inputs);
    for (jack_port_t* p : m_outputs)
      if (p) ports.push_back(p);
    return ports;
  }

  // What is connected now and was not connected by Connect is the
  // musician's. A streamer that never ran, or whose server has gone away,
  // answers nothing, and what was remembered before stays.
  void RememberHandConnections() {
    if (!m_running || !jack_port_by_name(m_client, jack_port_name(m_outputs[0]))) return;
    HandConnections& remembered = Remembered();
    std::lock_guard<std::mutex> lock(remembered.lock);
    for (jack_port_t* port : Ports()) {
      const std::string ours = jack_port_short_name(port);
      std::set<std::string>& kept = remembered.byPort[ours];
      kept.clear();
      const char** connections = jack_port_get_connections(port);
      for (int i = 0; connections && connections[i]; ++i)
        if (!m_own.count({ours, connections[i]})) kept.insert(connections[i]);
      jack_free(connections);
    }
  }

  // A port that is not there now (its program is not running) stays
  // remembered for the next open.
  void RestoreHandConnections() {
    HandConnections& remembered = Remembered();
    std::lock_guard<std::mutex> lock(remembered.lock);
    for (jack_port_t* port : Ports()) {
      const auto kept = remembered.byPort.find(jack_port_short_name(port));
      if (kept == remembered.byPort.end()) continue;
      for (const std::string& other : kept->second) Link(port, other);
    }
  }

  // On a thread of JACK's, when the server has shut down or thrown this
  // client out: no process callback comes any more.
  static void ServerGone(jack_status_t, const char* reason, void* arg) {
    JackStreamer* self = static_cast<JackStreamer*>(arg);
    self->m_serverGone.store(true);
    if (AudioStreamerStoppedFunction stopped = g_stopped.load())
      stopped(self, reason && *reason ? reason : "the JACK server has gone away");
  }

  static int Process(jack_nframes_t frames, void* arg) {
    JackStreamer* self = static_cast<JackStreamer*>(arg);
    float* in[kMaxInputs];
    const int n = static_cast<int>(self->m_inputs.size());
    for (int i = 0; i < n; ++i) in[i] = static_cast<float*>(jack_port_get_buffer(self->m_inputs[static_cast<size_t>(i)], frames));
    float* out[2] = {static_cast<float*>(jack_port_get_buffer(self->m_outputs[0], frames)),
                     static_cast<float*>(jack_port_get_buffer(self->m_outputs[1], frames))};
    if (self->m_callback) self->m_callback(in, n, out, 2, static_cast<int>(frames), self->m_sampleRate);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  std::vector<jack_port_t*> m_inputs;
  std::vector<std::string> m_inputNames;
  jack_port_t* m_outputs[2] = {nullptr, nullptr};
  // The connections this streamer made itself: (our short name, other port).
  std::set<std::pair<std::string, std::string>> m_own;
  bool m_running = false;
  std::atomic<bool> m_serverGone{false};
  AudioProcessCallback m_callback = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void set_asio_stop_callback(AudioStreamerStoppedFunction stopped) {
  g_stopped.store(stopped);
}

extern "C" __attribute__((visibility("default"))) AudioStreamer* create_asio_streamer(char** configuration,
                                                                                      AudioProcessCallback callback) {
  int firstInput = 0, lastInput = 0, left = 0, right = 0;
  if (!ParseAsioConfiguration(configuration, &firstInput, &lastInput, &left, &right)) return nullptr;
  JackStreamer* s = new JackStreamer;
  if (!s->Open(firstInput, lastInput, left, right, callback)) {
    delete s;
    return nullptr;
  }
  return s;
}

namespace {

// The page of mode 3: the server and, by name, the capture ports of the
// first and last input and the playback ports of the two outputs, as the
// server lists its physical ports now.
std::vector<std::string> PhysicalPorts(jack_client_t* client, unsigned long flags) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
  for (int i = 0; ports && ports[i]; ++i) names.push_back(ports[i]);
  jack_free(ports);
  return names;
}

QWidget* CreateJackConfigPage(QWidget* parent, int* settings) {
  std::vector<std::string> capture, playback;
  if (jack_client_t* client = jack_client_open("zarvel-config", JackNoStartServer, nullptr)) {
    capture = PhysicalPorts(client, JackPortIsPhysical | JackPortIsOutput);
    playback = PhysicalPorts(client, JackPortIsPhysical | JackPortIsInput);
    jack_client_close(client);
  }
  const char* noCapture = "(no capture ports)";
  const char* noPlayback = "(no playback ports)";
  return new AsioConfigPage(parent, settings,
                            {{"JACK &server:", "jackServer", {"default server"}, nullptr},
                             {"&First input:", "jackInput0", capture, noCapture},
                             {"&Last input:", "jackInput1", capture, noCapture},
                             {"L&eft output:", "jackOutput0", playback, noPlayback},
                             {"R&ight output:", "jackOutput1", playback, noPlayback}});
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* create_asio_configdlg(void* parent, int* settings) {
  if (!settings) return nullptr;
  return CreateJackConfigPage(static_cast<QWidget*>(parent), settings);
}
