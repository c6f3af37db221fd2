// A real audio thread in ProcessAudioBlock while the GUI thread runs whole
// sessions: connect, tempo, remote users and intervals, subscriptions, mix
// settings, local channels added and deleted, disconnect. Meant for the
// ThreadSanitizer build.
#include <cmath>

#include "audiosession.h"

namespace enginetest {
namespace {

class AudioThreadTest : public AudioSession {};

TEST_F(AudioThreadTest, SessionsComeAndGoWhileTheAudioThreadPlays) {
  const std::vector<unsigned char> stream =
      EncodeStream(48000, 1, 24000, [](int, int i) { return 0.5f * std::sin(i * 0.05f); });
  AudioThread audio(m_client, 128, 0.1f);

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
      const long seen = audio.Blocks();
      ASSERT_TRUE(m_peer.PumpUntil(m_client, [&] { return audio.Blocks() > seen + 60; }, 100000));
      if (k % 2) m_client.DeleteLocalChannel(k - 1);
      m_client.NotifyLocalChannels();
    }
    TrafficUntilFence();
    m_client.Disconnect();
    m_peer.Drop();  // the next round connects anew
    EXPECT_EQ(m_client.GetRemoteUserCount(), 0);
  }
  audio.Stop();
  m_client.SetLogFile(nullptr);
  EXPECT_GT(m_client.GetIntervalCount(), 3);
}

}  // namespace
}  // namespace enginetest
