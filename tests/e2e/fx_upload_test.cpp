// The effects processor in a jam: this process is a musician's client (the
// engine with the effects hookup and the real plimb.so) sending two
// channels through a real zarvel-server, one of them through a processor at
// -6 dB; a zarvel-cli records what arrives. The processed channel reaches
// the other side at half the amplitude of the plain one.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "client/fxprocessor.h"
#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "engine/intervalclient.h"
#include "support/process.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using testsupport::ChildProcess;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr double kPi = 3.14159265358979323846;
constexpr float kToneAmplitude = 0.5f;

// Plays two inputs into the engine in real time on a thread of its own, as
// a sound card's callback would: 440 Hz on input 0, 660 Hz on input 1.
class Player {
 public:
  explicit Player(engine::IntervalClient* client) : m_client(client), m_thread([this] { Loop(); }) {}
  ~Player() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void Loop() {
    std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    long frame = 0;
    auto next = std::chrono::steady_clock::now();
    while (!m_stop) {
      for (int i = 0; i < kBlock; ++i, ++frame) {
        in[0][i] = kToneAmplitude * static_cast<float>(std::sin(2 * kPi * 440 * frame / kRate));
        in[1][i] = kToneAmplitude * static_cast<float>(std::sin(2 * kPi * 660 * frame / kRate));
      }
      m_client->ProcessAudioBlock(inputs, 2, outputs, 2, kBlock, kRate);
      next += std::chrono::microseconds(1'000'000LL * kBlock / kRate);
      std::this_thread::sleep_until(next);
    }
  }

  engine::IntervalClient* m_client;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Amplitude of a steady tone from the RMS of the middle half of a recording.
double ToneAmplitude(const std::vector<float>& s) {
  double sum = 0;
  const size_t from = s.size() / 4, to = s.size() * 3 / 4;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(2 * sum / static_cast<double>(to - from));
}

TEST(FxUpload, AMinusSixDecibelGainHalvesWhatTheOtherSideRecords) {
  ac::ScratchDir scratch;
  const std::string folder = scratch.File("plimbatox");
  fs::create_directories(folder);
  fs::copy_file(PLIMB_MODULE, folder + "/plimb.so");
  const std::string bobDir = scratch.File("bob");
  fs::create_directories(bobDir);

  ChildProcess server;
  const std::string address = jampeers::StartServer(server);
  ASSERT_FALSE(address.empty());
  ChildProcess bob;
  ASSERT_TRUE(bob.Start({jampeers::kCli, "--server", address, "--anonymous", "bob", "--record", bobDir, "--write-log",
                         "--intervals", "9"},
                        true));
  ASSERT_TRUE(bob.WaitForErr("240 BPM, 4 BPI", 10000)) << bob.Log();

  // As in the desktop client, Qt is in the process before the module.
  ASSERT_NE(qVersion(), nullptr);
  engine::IntervalClient alice;
  alice.SetLocalChannelInfo(0, "dry", true, 0, false, 0, true, true);
  alice.SetLocalChannelInfo(1, "fx", true, 1, false, 0, true, true);
  guiclient::FxProcessor fx;
  ASSERT_EQ(fx.Load(folder), guiclient::FxProcessor::kLoaded);
  {
    FILE* preset = std::fopen(fx.PresetPath(1).c_str(), "w");
    ASSERT_NE(preset, nullptr);
    std::fputs("plimb preset 1\ngain_db -6.0206\n", preset);
    std::fclose(preset);
  }
  ASSERT_TRUE(fx.CreateForChannel(&alice, 1, kRate));
  alice.Connect(address.c_str(), "anonymous:alice", "");
  {
    Player player(&alice);
    siginfo_t ended{};
    for (int i = 0; i < 3000; ++i) {  // 10 ms apart, until bob has his intervals
      while (alice.Run() == 0) {
      }
      ASSERT_GE(alice.GetStatus(), 0) << alice.GetErrorText();
      if (::waitid(P_PID, static_cast<id_t>(bob.Pid()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  fx.DestroyForChannel(&alice, 1);
  alice.Disconnect();
  EXPECT_EQ(bob.Wait(30000), 0) << bob.Log();
  server.Stop();

  // bob's clip log names the file of every interval of alice's he heard.
  std::vector<fs::path> sessions;
  for (const auto& e : fs::directory_iterator(bobDir))
    if (e.is_directory()) sessions.push_back(e.path());
  ASSERT_EQ(sessions.size(), 1u);
  const std::string session = sessions[0].string() + "/";
  std::map<int, std::vector<std::string>> files;  // by alice's channel
  for (const std::string& line : jampeers::Lines(session + "clipsort.log")) {
    std::istringstream words(line);
    std::string kind, guid, user;
    int channel = -1;
    words >> kind >> guid >> user >> channel;
    if (kind == "user" && user == "\"alice@anon\"") files[channel].push_back(session + guid.substr(0, 1) + "/" + guid + ".OGG");
  }
  std::map<int, std::vector<double>> amplitudes;
  for (const int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    // The first interval may have started mid-way, the last may be cut.
    ASSERT_GE(files[channel].size(), 4u);
    for (size_t k = 1; k + 1 < files[channel].size(); ++k) {
      std::string why;
      const ac::Wav wav = ac::OggdecToWav(files[channel][k], &why);
      ASSERT_TRUE(wav.ok) << files[channel][k] << ": " << why;
      EXPECT_EQ(ac::DominantFrequency(wav.samples[0], kRate), channel == 0 ? 440 : 660);
      amplitudes[channel].push_back(ToneAmplitude(wav.samples[0]));
    }
  }
  for (size_t k = 0; k < std::min(amplitudes[0].size(), amplitudes[1].size()); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(amplitudes[0][k], kToneAmplitude, 0.03);
    EXPECT_NEAR(amplitudes[1][k] / amplitudes[0][k], 0.5, 0.03);
  }
}

}  // namespace
