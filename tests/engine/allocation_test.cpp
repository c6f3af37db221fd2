// Counts the heap allocations the audio entry makes once warm: this binary
// replaces operator new and (outside the sanitizer builds, whose runtimes own
// malloc) malloc, calloc and realloc, and counts calls made on a thread while
// it is marked.
#include <cmath>
#include <functional>
#include <cstdlib>

#include "audiosession.h"
#include "support/allocationcount.h"

namespace enginetest {
namespace {

class AllocationTest : public AudioSession {
 protected:
  // One device block of 256 frames at 48000 Hz on two inputs; returns the
  // heap allocations it made when `count` is set.
  long Block(bool count) {
    for (int i = 0; i < 256; ++i)
      m_in0[static_cast<size_t>(i)] = m_in1[static_cast<size_t>(i)] = 0.3f * std::sin((m_blocks * 256 + i) * 0.02f);
    float* inputs[2] = {m_in0.data(), m_in1.data()};
    float* outputs[2] = {m_out0.data(), m_out1.data()};
    // Off the count: the decoding thread finishes what the bytes so far
    // allow, so that every run plays the same blocks.
    IntervalClientTestPeer::Decoding(m_client).WaitIdle();
    testsupport::CountAllocations(count);
    m_client.ProcessAudioBlock(inputs, 2, outputs, 2, 256, 48000);
    // Uncounted, what the counter holds is of an earlier count.
    const long made = count ? testsupport::CountedAllocations() : 0;
    testsupport::CountAllocations(false);
    ++m_blocks;
    return made;
  }
  // Plays `blocks` blocks and counts the allocations of those from block 200
  // on (the first ones warm the queues and buffers). After each block, off
  // the count, the run entry takes the uploads as it would every 50 ms, and
  // then `between` runs.
  long PlayWarm(int blocks, const std::function<void()>& between = [] {}) {
    long counted = 0;
    for (int block = 0; block < blocks; ++block) {
      const long made = Block(block >= 200);
      EXPECT_EQ(made, 0) << "block " << block;
      counted += made;
      m_peer.Pump(m_client);
      between();
    }
    return counted;
  }
  void BroadcastTwoLocalChannels() {
    for (int id : {0, 1}) m_client.SetLocalChannelInfo(id, "local", true, id, false, 0, true, true);
    m_client.SetLocalChannelProcessor(
        1, [](float* s, int n, void*) { for (int i = 0; i < n; ++i) s[i] *= 0.5f; }, nullptr);
  }

  long m_blocks = 0;
  std::vector<float> m_in0 = std::vector<float>(256), m_in1 = m_in0, m_out0 = m_in0, m_out1 = m_in0;
};

std::vector<unsigned char> Tune(int seconds) {
  return EncodeStream(48000, 1, 48000 * seconds, [](int, int i) { return 0.4f * std::sin(i * 0.01f * (1 + i % 7)); });
}

TEST_F(AllocationTest, WarmAudioBlocksAllocateNothing) {
  StartClock(120, 32);  // one 16 s interval covers the whole test
  const std::vector<unsigned char> stream = Tune(8);
  for (int c = 0; c < 8; ++c) {
    AddRemoteChannel("bob", c);
    PlaceStored("bob", c, MakeGuid(static_cast<unsigned char>(0x20 + c)), stream);
  }
  BroadcastTwoLocalChannels();

  EXPECT_EQ(PlayWarm(1200), 0);
  for (int c = 0; c < 8; ++c) EXPECT_GT(m_client.GetRemoteChannelPeak(0, c), 0.01) << "channel " << c << " plays";
  EXPECT_EQ(m_client.GetIntervalCount(), 1);
  EXPECT_GT(m_client.GetLocalChannelPeak(1), 0.1);
  testsupport::CountAllocations(true);
  void* volatile probe = std::malloc(16);  // volatile, so that the pair is not dropped
  const long counted = testsupport::CountedAllocations();
  testsupport::CountAllocations(false);
  std::free(probe);
  EXPECT_EQ(counted, testsupport::kCountsMalloc ? 1 : 0) << "the counter itself counts";
}

// The audio thread's harder moments once warm: interval boundaries in the
// middle of a block (1 s intervals, 256-frame blocks), with the slots
// rotating, the clip log written and the upload markers queued there, and
// remote users arriving and leaving between blocks, each new user's
// intervals starting to play at the next boundary.
TEST_F(AllocationTest, BoundariesAndArrivingUsersAllocateNothing) {
  StartClock(120, 2);
  m_client.SetLogFile("clipsort.log");
  const std::vector<unsigned char> stream = Tune(2);
  std::vector<std::string> users = {"bob"};
  for (int c = 0; c < 4; ++c) AddRemoteChannel("bob", c);
  unsigned char nextGuid = 1;
  // Every present user's channels get their next interval, for the boundary to come.
  auto queueNextIntervals = [&] {
    for (const std::string& user : users)
      for (int c = 0; c < 4; ++c) PlaceStored(user.c_str(), c, MakeGuid(nextGuid++), stream);
  };
  queueNextIntervals();
  BroadcastTwoLocalChannels();

  int intervals = 0;
  const long counted = PlayWarm(1500, [&] {
    if (m_client.GetIntervalCount() == intervals) return;
    // Just past a boundary: the run entry's work for the next interval.
    intervals = m_client.GetIntervalCount();
    if (intervals >= 2 && intervals <= 4) {
      users.push_back("guest number " + std::to_string(intervals));
      for (int c = 0; c < 4; ++c) AddRemoteChannel(users.back().c_str(), c, "a channel with a long name");
    }
    if (intervals == 5) {
      net::ServerUserInfoChange::Builder leave;
      for (int c = 0; c < 4; ++c) leave.Add(0, c, 0, 0, 0, users[1].c_str(), "");
      Deliver(leave.Take());
      users.erase(users.begin() + 1);
    }
    queueNextIntervals();
  });
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(intervals, 8) << "1500 blocks of 256 frames cross 8 one-second boundaries";
  ASSERT_EQ(m_client.GetRemoteUserCount(), 3) << "bob and the two guests who stayed";
  for (int user = 0; user < 3; ++user)
    for (int c = 0; c < 4; ++c)
      EXPECT_GT(m_client.GetRemoteChannelPeak(user, c), 0.01) << users[static_cast<size_t>(user)] << " channel " << c;
  EXPECT_GT(m_client.GetLocalChannelPeak(1), 0.1);
}

// Intervals arriving as downloads do, while the ones before them play: each
// boundary announces the next interval of every channel, whose stream then
// comes piece by piece between blocks, its playback opening once past the
// prebuffer; the arrivals wake the decoding thread.
TEST_F(AllocationTest, IntervalsArrivingPieceByPieceAllocateNothing) {
  StartClock(120, 2);
  const std::vector<unsigned char> stream = Tune(1);
  for (int c = 0; c < 4; ++c) AddRemoteChannel("bob", c);
  BroadcastTwoLocalChannels();
  unsigned char nextGuid = 1;
  net::ChannelGuid arriving[4];
  size_t sent = 0;
  int intervals = -1;
  const size_t piece = stream.size() / 40 + 1;
  const long counted = PlayWarm(1500, [&] {
    if (m_client.GetIntervalCount() != intervals) {
      intervals = m_client.GetIntervalCount();
      for (int c = 0; c < 4; ++c) {
        arriving[c] = MakeGuid(nextGuid++);
        BeginDownload(arriving[c], net::kFormatOggVorbis, c);
      }
      sent = 0;
    }
    if (sent >= stream.size()) return;
    const size_t n = std::min(piece, stream.size() - sent);
    for (int c = 0; c < 4; ++c) Piece(arriving[c], stream, sent, n, sent + n == stream.size());
    sent += n;
  });
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(intervals, 8);
  const std::vector<engine::RemoteChannelSummary> summaries = m_client.GetRemoteChannelSummaries();
  ASSERT_EQ(summaries.size(), 4u);
  for (const engine::RemoteChannelSummary& s : summaries) EXPECT_GE(s.heard, 6) << "channel " << s.channel;
  for (int c = 0; c < 4; ++c) EXPECT_GT(m_client.GetRemoteChannelPeak(0, c), 0.01) << "channel " << c;
}

}  // namespace
}  // namespace enginetest
