// The real back ends against a paced device: a JACK server with the dummy
// driver, reached by ALSA (modes 1 and 2) or by the streamer module (mode 3).
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "audio/audiodevice.h"
#include "audio/jackserver.h"
#include "audio/pacing.h"

namespace {

// Opens real AudioStreamer objects from ini text against a JACK server started for each test, and
// checks what the engine callback received. The fixture makes PacingRecorder the engine entry; its
// block list is process-wide, so it is cleared before a run and its blocks are examined after the
// streamer is deleted, when no callback writes to it. Two more JACK clients look at the module
// from outside: one sends a signal through it, the other reads and changes the port graph. Failed
// opens and a server that stops under a running streamer are covered as well.
constexpr int kRate = 48000;
// At 48000 frames per second this gives 187.5 periods a second, so a run of 3.5 s records about
// 656 blocks, far below PacingRecorder::kCapacity, past which blocks are no longer noted.
constexpr int kPeriod = 256;

class RealDevice : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body but still run TearDown. The recorder is
  // emptied before it becomes the engine entry, so the count starts at 0 for the streamer the test
  // opens.
  void SetUp() override {
    ASSERT_TRUE(server.Start(kRate, kPeriod)) << server.Home().Read("jackd.log");
    PacingRecorder::Get().Clear();
    SetAudioEngineEntry(PacingRecorder::Callback);
    g_audioFeedEnabled = true;
  }
  void TearDown() override {
    g_audioFeedEnabled = false;
    SetAudioEngineEntry(nullptr);
    server.Stop();
  }
  // Writes the ini text into the server's home directory and opens a device from it. The caller
  // owns the result and deletes it; null means that nothing was opened.
  AudioStreamer* Open(const std::string& ini) {
    server.Home().Write("zarvel.ini", ini);
    return OpenAudioDevice(server.Home().File("zarvel.ini").c_str(), 0, nullptr);
  }
  // Lets the streamer run for 3.5 s, deletes it, and checks the device's
  // pace over the last 3 s and that deletion came back within 2 s.
  void RunAndDestroy(AudioStreamer* s) {
    // The pace check below drops the first 0.4 s and needs blocks spanning 3 s after that, so 3.5
    // s leaves 0.1 s to spare. A shorter run would give a rate of 0 and fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const int64_t start = platform::MonotonicMicros();
    delete s;
    EXPECT_LT(platform::MonotonicMicros() - start, 2000000);
    // Read after the delete and compared again 50 ms later. That is about nine periods of 256
    // frames, or two blocks of 1024, so a callback still running would raise the count.
    const int count = PacingRecorder::Get().Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PacingRecorder::Get().Count(), count) << "a callback after the destructor returned";
    const double fps = PacingRecorder::Get().FramesPerSecond(400000, 3000000);
    // One percent of 48000 is 480, so rates from 47520 to 48480 pass.
    EXPECT_NEAR(fps, kRate, kRate * 0.01) << count << " blocks";
    RecordProperty("frames_per_second", std::to_string(fps));
  }
  JackServer server;
};

// One ini text with the sample size and the frames per block it must lead to.
struct PairCase {
  const char* name;
  const char* ini;
  int bits, frames;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of PairCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test beside the one RealDevice already has.
class DevicePairOnAlsa : public RealDevice, public ::testing::WithParamInterface<PairCase> {};

TEST_P(DevicePairOnAlsa, RunsTheEngineCallbackAtTheDeviceRate) {
  AudioStreamer* s = Open(GetParam().ini);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_sampleRate, kRate);
  EXPECT_EQ(s->m_bitsPerSample, GetParam().bits);
  RunAndDestroy(s);
  PacingRecorder& r = PacingRecorder::Get();
  // Without this check the loop below would pass on an empty recording.
  ASSERT_GT(r.Count(), 0);
  for (int i = 0; i < r.Count(); ++i) {
    ASSERT_EQ(r.Block(i).frames, GetParam().frames) << i;
    ASSERT_EQ(r.Block(i).sampleRate, kRate);
    ASSERT_EQ(r.Block(i).inputChannels, 2);
  }
}

// Block sizes in the ini are bytes, the expected ones frames of two channels: 3072 bytes at 24
// bits are 3072 / (2 * 3) = 512 frames, and 4096 bytes at 32 bits are 4096 / (2 * 4) = 512. The
// names become part of the test names, where gtest takes no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Modes, DevicePairOnAlsa,
    ::testing::Values(
        PairCase{"WaveOut16", "[audioconfig]\nmode=2\nwaveout_srate=48000\nwaveout_bps=16\n", 16, 1024},
        PairCase{"WaveOut24",
                 "[audioconfig]\nmode=2\nwaveout_srate=48000\nwaveout_bps=24\nwaveout_blocksize=3072\n", 24, 512},
        PairCase{"DirectSound16", "[audioconfig]\nmode=1\ndsound_srate=48000\ndsound_bps=16\n", 16, 256},
        PairCase{"DirectSound32",
                 "[audioconfig]\nmode=1\ndsound_srate=48000\ndsound_bps=32\ndsound_blocksize=4096\n", 32, 512}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// A second JACK client that feeds the module's first input a constant and
// listens to its left output.
class Probe {
 public:
  // The streamer must be open already, since its ports are connected by name. JACK connects only
  // ports of active clients, so activation comes before both connections.
  bool Open() {
    jack_status_t status;
    m_client = jack_client_open("listener", JackNoStartServer, &status);
    if (!m_client) return false;
    m_source = jack_port_register(m_client, "source", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    m_sink = jack_port_register(m_client, "sink", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(m_client, &Probe::Process, this);
    // The ports are checked before activation because Process uses them from the first cycle on.
    return m_source && m_sink && jack_activate(m_client) == 0 &&
           jack_connect(m_client, "listener:source", "zarvel:in_1") == 0 &&
           jack_connect(m_client, "zarvel:out_left", "listener:sink") == 0;
  }
  ~Probe() {
    if (m_client) jack_client_close(m_client);
  }
  float Heard() const { return m_heard.load(); }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    float* out = static_cast<float*>(jack_port_get_buffer(p->m_source, frames));
    const float* in = static_cast<const float*>(jack_port_get_buffer(p->m_sink, frames));
    for (jack_nframes_t i = 0; i < frames; ++i) out[i] = 0.25f;
    // The last sample of the block stands for all of it, which is enough for a constant signal.
    // The test thread reads it, hence the atomic.
    p->m_heard.store(in[frames - 1]);
    return 0;
  }
  jack_client_t* m_client = nullptr;
  jack_port_t* m_source = nullptr;
  jack_port_t* m_sink = nullptr;
  std::atomic<float> m_heard{0.0f};
};

TEST_F(RealDevice, TheModuleRunsTheCallbackAtTheServersPeriodOnItsBuffers) {
  AudioStreamer* s = Open("[audioconfig]\nmode=3\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_sampleRate, kRate);
  EXPECT_EQ(s->m_inputChannels, 2);
  EXPECT_EQ(s->m_outputChannels, 2);
  EXPECT_STREQ(s->InputChannelName(0), "system:capture_1");
  EXPECT_STREQ(s->InputChannelName(1), "system:capture_2");
  EXPECT_EQ(s->InputChannelName(2), nullptr);
  {
    // The inner scope closes the probe before the streamer is deleted.
    Probe probe;
    ASSERT_TRUE(probe.Open());
    // Waits up to 2 s for the signal to come round. Comparing floats exactly works here because
    // 0.25 and its double are both exact in binary.
    for (int i = 0; i < 200 && probe.Heard() != 0.5f; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 0.25 from the listener through the callback, doubled, back to the listener.
    EXPECT_EQ(probe.Heard(), 0.5f);
  }
  // The blocks recorded while the probe was connected count towards the pace too.
  RunAndDestroy(s);
  PacingRecorder& r = PacingRecorder::Get();
  ASSERT_GT(r.Count(), 0);
  for (int i = 0; i < r.Count(); ++i) {
    ASSERT_EQ(r.Block(i).frames, kPeriod) << i;
    ASSERT_EQ(r.Block(i).outputChannels, 2);
  }
}

// The JACK graph as another client of the server sees it.
class Patchbay {
 public:
  // Registers one port of each direction as far ends for connections made by hand. A failed open
  // leaves the client null, which Ready reports, and the other methods must not be called then.
  Patchbay() {
    m_client = jack_client_open("patchbay", JackNoStartServer, nullptr);
    if (!m_client) return;
    jack_port_register(m_client, "listen", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_port_register(m_client, "feed", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_activate(m_client);
  }
  ~Patchbay() {
    if (m_client) jack_client_close(m_client);
  }
  bool Ready() const { return m_client != nullptr; }
  int Connect(const std::string& from, const std::string& to) { return jack_connect(m_client, from.c_str(), to.c_str()); }
  int Disconnect(const std::string& from, const std::string& to) {
    return jack_disconnect(m_client, from.c_str(), to.c_str());
  }
  // The server's graph changes take effect at the start of its next period:
  // a change is seen once it has, and the answer is read after it settles.
  bool Connected(const std::string& a, const std::string& b, bool expected) {
    // Starting from the opposite answer makes the loop look at least once. It stops as soon as the
    // expected state is seen and gives up after about 1 s, returning what it saw last.
    bool connected = !expected;
    for (int i = 0; i < 200 && connected != expected; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      jack_port_t* port = jack_port_by_name(m_client, a.c_str());
      // A port that does not exist counts as not connected.
      connected = port && jack_port_connected_to(port, b.c_str());
    }
    return connected;
  }
  // The full name of the streamer's port short ("out_left").
  std::string Streamer(const char* shortName) {
    // For "out_left" the pattern is "^zarvel[^:]*:out_left$", which also matches a client name
    // with something added after "zarvel". No match gives an empty string.
    const std::string pattern = std::string("^zarvel[^:]*:") + shortName + "$";
    const char** ports = jack_get_ports(m_client, pattern.c_str(), nullptr, 0);
    std::string name = ports && ports[0] ? ports[0] : "";
    jack_free(ports);
    return name;
  }

 private:
  jack_client_t* m_client = nullptr;
};

TEST_F(RealDevice, TheModuleRestoresTheConnectionsMadeByHandWhenItOpensAgain) {
  const char kIni[] = "[audioconfig]\nmode=3\n";
  AudioStreamer* s = Open(kIni);
  ASSERT_NE(s, nullptr);
  Patchbay bay;
  ASSERT_TRUE(bay.Ready());
  // These full names are used again after each reopening, so the streamer has to come back under
  // the same client and port names.
  const std::string left = bay.Streamer("out_left"), right = bay.Streamer("out_right"), in = bay.Streamer("in_1");
  ASSERT_FALSE(left.empty());
  // The streamer's own connections, and three made by hand.
  struct Link {
    std::string from, to;
  };
  const Link own[] = {{left, "system:playback_1"}, {right, "system:playback_2"}, {"system:capture_1", in}};
  // Each of these shares a port with one of the streamer's own connections, so a restore has to
  // add to those and not replace them.
  const Link hand[] = {{left, "patchbay:listen"}, {right, "system:playback_1"}, {"patchbay:feed", in}};
  // Reopens the streamer and checks its own connections and the hand-made
  // ones; the own ones reappearing tells that the graph has settled.
  auto reopen = [&](bool handMadeBack, const char* when) {
    // Deleting first takes the old ports and their connections out of the graph. The patchbay
    // stays open throughout, so its ends are there to be reconnected.
    delete s;
    s = Open(kIni);
    ASSERT_NE(s, nullptr) << when;
    for (const Link& l : own) EXPECT_TRUE(bay.Connected(l.from, l.to, true)) << when << ": " << l.from << " " << l.to;
    // Asks for true even when the links should be gone: each check then waits its full second, and
    // a link restored late would still be noticed.
    for (const Link& l : hand)
      EXPECT_EQ(bay.Connected(l.from, l.to, true), handMadeBack) << when << ": " << l.from << " " << l.to;
  };
  for (const Link& l : own) EXPECT_TRUE(bay.Connected(l.from, l.to, true)) << l.from << " " << l.to;
  for (const Link& l : hand) ASSERT_EQ(bay.Connect(l.from, l.to), 0) << l.from << " " << l.to;
  // The links must be visible in the graph before the streamer is deleted, or it could close
  // without having had them.
  for (const Link& l : hand) ASSERT_TRUE(bay.Connected(l.from, l.to, true)) << l.from << " " << l.to;
  reopen(true, "after reopening");

  // What is undone by hand stays undone.
  for (const Link& l : hand) ASSERT_EQ(bay.Disconnect(l.from, l.to), 0) << l.from << " " << l.to;
  for (const Link& l : hand) ASSERT_FALSE(bay.Connected(l.from, l.to, false)) << l.from << " " << l.to;
  reopen(false, "undone, reopened");
  delete s;
}

TEST_F(RealDevice, WithoutAServerTheModuleOpensNothingAndTheTextSaysToStartOne) {
  server.Stop();
  AudioStreamer* s = Open("[audioconfig]\nmode=3\n");
  EXPECT_EQ(s, nullptr);
  delete s;
  EXPECT_NE(AudioOpenFailureText().find("found no JACK server to join"), std::string::npos) << AudioOpenFailureText();
}

TEST_F(RealDevice, BadModuleTextsOpenNothing) {
  // The server is running here, so a refusal comes from the text and not from a missing server.
  for (const char* ini : {"[audioconfig]\nmode=3\nasio_driver=1\n", "[audioconfig]\nmode=3\nasio_input1=-1\n",
                          "[audioconfig]\nmode=3\nasio_output0=-2\n"}) {
    AudioStreamer* s = Open(ini);
    EXPECT_EQ(s, nullptr) << ini;
    delete s;
  }
}

}  // namespace

namespace {

TEST_F(RealDevice, EveryModeDestroysPromptlyAfterTheServerWentAway) {
  for (const char* ini : {"[audioconfig]\nmode=2\nwaveout_srate=48000\n", "[audioconfig]\nmode=1\ndsound_srate=48000\n",
                          "[audioconfig]\nmode=3\n"}) {
    // SetUp started the server for the first mode; each later pass finds it stopped by the one
    // before.
    if (!server.Running()) {
      ASSERT_TRUE(server.Start(kRate, kPeriod));
    }
    // Blocks left from the previous mode would end the wait below before this streamer had run at
    // all.
    PacingRecorder::Get().Clear();
    AudioStreamer* s = Open(ini);
    ASSERT_NE(s, nullptr) << ini;
    for (int i = 0; i < 200 && PacingRecorder::Get().Count() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(PacingRecorder::Get().Count(), 0) << ini;
    server.Stop();
    // Gives the streamer time to run into the loss, so that deletion is timed with the server
    // already gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t start = platform::MonotonicMicros();
    delete s;
    EXPECT_LT(platform::MonotonicMicros() - start, 2000000) << ini;
  }
}

}  // namespace
