// The end-of-session read-outs: per remote channel the intervals heard, late
// and the stretches lost, and this client's own uploads.
#include <cmath>

#include "audiosession.h"

namespace enginetest {
namespace {

constexpr int kInterval = 24000;  // 120 BPM, 1 BPI at 48000 Hz

std::vector<unsigned char> Tone(int frames = kInterval) {
  return EncodeStream(48000, 1, frames, [](int, int i) { return 0.5f * static_cast<float>(std::sin(0.05 * i)); });
}

class SummaryTest : public AudioSession {
 protected:
  void SetUp() override {
    StartClock(120, 1);
    m_client.m_metronomeMute = 1;
    AddRemoteChannel("bob", 0);
    AddRemoteChannel("bob", 3);
  }
  // Plays on to just past the next interval boundary.
  void Boundary() {
    const int count = m_client.GetIntervalCount();
    while (m_client.GetIntervalCount() == count) Play(256, 256);
    m_client.Run();
  }
  engine::RemoteChannelSummary Of(int channel) {
    for (const engine::RemoteChannelSummary& s : m_client.GetRemoteChannelSummaries())
      if (s.userName == "bob" && s.channel == channel) return s;
    ADD_FAILURE() << "no summary for bob #" << channel;
    return {};
  }
  int m_next = 1;
  void Place(int channel, const std::vector<unsigned char>& stream) {
    PlaceStored("bob", channel, MakeGuid(static_cast<unsigned char>(m_next++)), stream);
  }
};

TEST_F(SummaryTest, HeardIntervalsAndLostStretchesPerChannel) {
  const std::vector<unsigned char> whole = Tone();
  Boundary();  // the clock's first boundary
  Place(0, whole);
  Place(3, std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 4 / 5)));  // a part
  Boundary();
  Place(0, whole);
  Boundary();
  Boundary();  // the second of channel 0 plays out; channel 3's part ran dry long ago
  EXPECT_TRUE(m_client.GetUploadSummary().intervals == 0 && m_client.GetUploadSummary().bytes == 0);

  const engine::RemoteChannelSummary a = Of(0), b = Of(3);
  EXPECT_EQ(a.heard, 2);
  EXPECT_EQ(a.underruns, 0);
  EXPECT_EQ(a.late, 0);
  EXPECT_EQ(b.heard, 1) << "the part that had arrived was heard";
  EXPECT_GT(b.underruns, 20) << "the rest of that interval: stretches lost";
  EXPECT_LE(b.underruns, kInterval / 256 + 1) << "one interval at most";
  ASSERT_EQ(m_client.GetRemoteChannelSummaries().size(), 2u) << "only channels that had intervals";

  // An interval whose stream never brings a sample is not heard.
  Place(0, std::vector<unsigned char>());
  Boundary();
  Boundary();
  EXPECT_EQ(Of(0).heard, 2);
  EXPECT_GE(Of(0).underruns, kInterval / 256);

  m_client.Disconnect();
  EXPECT_EQ(Of(0).heard, 2) << "still readable after the session";
  m_client.Connect(m_peer.Address().c_str(), "alice", "secret");
  EXPECT_TRUE(m_client.GetRemoteChannelSummaries().empty()) << "a new session counts afresh";
}

// Steps: 'p' a stream arrives for channel 0, 'z' the channel announces no
// stream for the coming interval, 'b' an interval boundary.
TEST_F(SummaryTest, AnIntervalThatMissedItsBoundaryIsLate) {
  struct Case {
    const char* steps;
    int heard, late;
  } cases[] = {
      {"pbpbpbb", 3, 0},   // one each interval, in time
      {"pbbpbb", 2, 1},    // the second came after the boundary it was due at
      {"pbbbpbb", 2, 1},   // late by two is late once
      {"pzbbpbb", 2, 0},   // the gap was announced: a new start, not late
      {"bpbb", 1, 0},      // the first interval has nothing before it
      {"ppbbb", 2, 0},     // two in one interval: the second waits, none missed
      {"pbbppbbb", 3, 1},  // after a late one the next queues behind it
  };
  const std::vector<unsigned char> whole = Tone();
  int heard = 0, late = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    // Between cases the channel says it stops, and its slots run empty.
    Deliver(net::ServerIntervalBegin::Build(net::ChannelGuid(), 0, 0, 0, "bob"));
    Boundary();
    Boundary();
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'p') Place(0, whole);
      if (*s == 'z') Deliver(net::ServerIntervalBegin::Build(net::ChannelGuid(), 0, 0, 0, "bob"));
      if (*s == 'b') Boundary();
    }
    heard += c.heard;
    late += c.late;
    EXPECT_EQ(Of(0).heard, heard);
    EXPECT_EQ(Of(0).late, late);
    EXPECT_EQ(Of(0).underruns, 0);
  }
}

TEST_F(SummaryTest, UploadsCountWholeIntervalsAndEveryByteSent) {
  m_client.SetLocalChannelInfo(0, "guitar", true, 0, false, 0, true, true);
  m_input = [](long i) { return 0.3f * static_cast<float>(std::sin(0.01 * static_cast<double>(i))); };
  long bytes = 0;
  int lasts = 0;
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < kInterval / 512; ++n) {
      Play(512, 512);
      m_client.Run();
    }
    m_client.Run();
    for (MessagePtr& frame : TrafficUntilFence()) {
      if (frame->GetType() != net::kClientIntervalWrite) continue;
      net::ClientIntervalWrite w;
      ASSERT_EQ(w.Parse(frame.get()), 0);
      bytes += w.dataLength;
      lasts += (w.flags & net::kIntervalWriteLast) != 0;
    }
  }
  ASSERT_GE(lasts, 2);
  EXPECT_EQ(m_client.GetUploadSummary().intervals, lasts);
  EXPECT_EQ(m_client.GetUploadSummary().bytes, bytes);
  EXPECT_TRUE(m_client.GetRemoteChannelSummaries().empty());
}

}  // namespace
}  // namespace enginetest
