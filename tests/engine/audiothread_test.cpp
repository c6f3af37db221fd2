// A real audio thread in ProcessAudioBlock while the GUI thread runs whole
// sessions: connect, tempo, remote users and intervals, subscriptions, mix
// settings, local channels added and deleted, disconnect. Meant for the
// ThreadSanitizer build.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audiosession.h"

namespace enginetest {
namespace {

class AudioThreadTest : public AudioSession {};

TEST_F(AudioThreadTest, SessionsComeAndGoWhileTheAudioThreadPlays) {
  const std::vector<unsigned char> stream =
      EncodeStream(48000, 1, 24000, [](int, int i) { return 0.5f * std::sin(i * 0.05f); });
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<float> in(128, 0.1f), left(128), right(128);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    while (!stop.load()) {
      m_client.ProcessAudioBlock(inputs, 1, outputs, 2, 128, 48000);
      blocks.fetch_add(1);
      // Faster than a device, but not so fast that the run entry cannot keep up.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  m_client.SetLogFile("clipsort.log");
  for (int round = 0; round < 3; ++round) {
    LogIn();
    Deliver(net::ServerConfigChange::Build(240, 1));  // 12000-sample intervals
    AddRemoteChannel("bob", 0);
    AddRemoteChannel("bob", 1);
    for (int k = 0; k < 6; ++k) {
      const net::ChannelGuid guid = MakeGuid(static_cast<unsigned char>(16 * round + k));
      Deliver(net::ServerIntervalBegin::Build(guid, 0, net::kFormatOggVorbis, k % 2, "bob"));
      Deliver(net::ServerIntervalWrite::Build(guid, net::kIntervalWriteLast, stream.data(),
                                              static_cast<int>(stream.size())));
      m_client.SetRemoteChannelInfo(0, k % 2, true, k != 3, true, 0.5f + 0.1f * k, true, -0.5f, true, k == 2,
                                    true, k == 4);
      m_client.SetLocalChannelInfo(k, "local", true, 0, true, 64 + 16 * k, true, true);
      m_client.SetLocalChannelMonitoring(k, true, 0.8f, true, 0.3f, true, k == 1, true, k == 5);
      m_client.m_masterVolume = 0.9f;
      m_client.m_metronomePan = 0.1f * k;
      const long seen = blocks.load();
      ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return blocks.load() > seen + 60; }, 100000));
      if (k % 2) m_client.DeleteLocalChannel(k - 1);
      m_client.NotifyLocalChannels();
    }
    TrafficUntilFence();
    m_client.Disconnect();
    m_peer.Drop();  // the next round connects anew
    EXPECT_EQ(m_client.GetRemoteUserCount(), 0);
  }
  stop.store(true);
  audio.join();
  m_client.SetLogFile(nullptr);
  EXPECT_GT(m_client.GetIntervalCount(), 3);
}

}  // namespace
}  // namespace enginetest
