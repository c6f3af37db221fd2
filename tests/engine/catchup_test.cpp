// A remote user whose interval arrives after the boundary it was meant for
// stays one interval further behind for the rest of the session, unless the
// engine is told to catch up: then a user still behind at the next boundary
// loses an interval to be one interval late again, and one that came late
// only once is left to set itself right.
#include "audiosession.h"

namespace enginetest {
namespace {

class CatchUpTest : public AudioSession {
 protected:
  void SetUp() override {
    StartClock(240, 4);  // one-second intervals
    m_client.m_metronomeMute = 1;
    AddRemoteChannel("bob", 0);
    Play(500, 500);  // inside the first interval
    m_stream = EncodeStream(48000, 1, 48000, [](int, int i) { return 0.25f * static_cast<float>((i % 100) < 50); });
  }
  // What bob's channel plays in the interval that begins next.
  std::string PlayedAfterBoundary() {
    Play(48000, 500);  // one interval on: just past the next boundary
    engine::IntervalPlayback* p = Remote(0, 0).m_playing.get();
    if (!p) return "";
    char text[33];
    p->m_guid.ToText(text);
    return std::string(text, 2);
  }
  // Intervals of bob's channel dropped to catch up, as the summary counts them.
  int Dropped() {
    const std::vector<engine::RemoteChannelSummary> summaries = m_client.GetRemoteChannelSummaries();
    return summaries.empty() ? 0 : summaries[0].dropped;
  }
  std::vector<unsigned char> m_stream;
};

TEST_F(CatchUpTest, ALateUserIsDroppedBackToOneIntervalOnlyWhenAsked) {
  // Arrivals per interval, as the first byte of each ChannelGuid, and what
  // plays in the interval after each.
  const struct {
    bool catchUp;
    std::vector<std::vector<unsigned char>> arrivals;
    std::vector<std::string> heard;
    int dropped;
  } cases[] = {
      // On time: each interval in the one after it, setting or not.
      {false, {{0xa1}, {0xa2}, {0xa3}}, {"a1", "a2", "a3"}, 0},
      {true, {{0xa1}, {0xa2}, {0xa3}}, {"a1", "a2", "a3"}, 0},
      // a1 misses its boundary and lands together with a2; from there on
      // two intervals wait at every boundary.
      {false, {{}, {0xa1, 0xa2}, {0xa3}, {0xa4}}, {"", "a1", "a2", "a3"}, 0},
      {true, {{}, {0xa1, 0xa2}, {0xa3}, {0xa4}}, {"", "a1", "a3", "a4"}, 1},
      // A link jittering about the boundary: a1 and a3 come late, a2 early.
      // Late at one boundary only, the user is not cut short.
      {true, {{}, {0xa1, 0xa2}, {}, {0xa3}}, {"", "a1", "a2", "a3"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.catchUp ? "catching up" : "default");
    m_client.m_catchUpLateUsers = c.catchUp;
    const int droppedBefore = Dropped();
    std::vector<std::string> heard;
    for (const std::vector<unsigned char>& interval : c.arrivals) {
      for (unsigned char first : interval) PlaceStored("bob", 0, MakeGuid(first), m_stream);
      heard.push_back(PlayedAfterBoundary());
    }
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(Dropped() - droppedBefore, c.dropped);
    // Nothing left queued for the next case.
    PlayedAfterBoundary();
    PlayedAfterBoundary();
    m_client.Run();
  }
}

}  // namespace
}  // namespace enginetest
