// The audio entry: interval clock and tempo, boundaries inside a block, the
// metronome, monitoring, pan, solo and mute, peaks.
#include <cmath>
#include <fstream>
#include <sstream>

#include "audiosession.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {
namespace {

namespace ac = audiocheck;

// One monitoring block of a client that has no connection (its clock stops).
void Monitor(engine::IntervalClient& client, const std::vector<float>& input, std::vector<float>* left,
             std::vector<float>* right, int outputs = 2, int rate = 48000) {
  const int n = static_cast<int>(input.size());
  left->assign(static_cast<size_t>(n), 7.0f);  // old data the entry must clear
  right->assign(static_cast<size_t>(n), 7.0f);
  // The entry takes pointers to non-const samples, hence the cast. Both output buffers are handed
  // over even when outputs is 1, so that a caller can see the second one still holding its 7.
  float* in[1] = {const_cast<float*>(input.data())};
  float* out[2] = {left->data(), right->data()};
  client.ProcessAudioBlock(in, 1, out, outputs, n, rate);
}

TEST(IntervalClock, LengthAndBeatFollowTempoAndRate) {
  struct Case {
    // A beat is 60 / bpm * rate samples, and both results drop the fraction: at 95 bpm and 44100
    // Hz a beat is 27852.6 samples and 16 of them are 445642.1. Multiplying the cut beat by 16
    // would give only 445632. In the last case the length stops at 2147483647, and dividing that
    // by 65535 gives the 32768.
    int bpm, bpi, rate, length, perBeat;
  } cases[] = {{120, 32, 44100, 705600, 22050},
               {95, 16, 44100, 445642, 27852},
               {100, 16, 48000, 460800, 28800},
               // Longer than a sample count can be: the longest interval there is.
               {1, 65535, 48000, 2147483647, 32768}};
  for (const Case& c : cases) {
    engine::IntervalClient client;
    client.QueueTempoChange(c.bpm, c.bpi);
    // No connection starts the clock here, so the test sets it running itself; the first block
    // then takes over the queued tempo before it counts its 64 samples.
    IntervalClientTestPeer::ClockRunning(client) = 1;
    std::vector<float> l, r;
    Monitor(client, std::vector<float>(64), &l, &r, 2, c.rate);
    EXPECT_EQ(IntervalClientTestPeer::IntervalLength(client).load(), c.length) << c.bpm << "/" << c.bpi;
    EXPECT_EQ(IntervalClientTestPeer::SamplesPerBeat(client).load(), c.perBeat) << c.bpm << "/" << c.bpi;
    EXPECT_EQ(IntervalClientTestPeer::IntervalPos(client).load(), 64);
    EXPECT_EQ(IntervalClientTestPeer::ActiveBpm(client).load(), c.bpm);
  }
}

class MixerTest : public AudioSession {};

TEST_F(MixerTest, MetronomeClicksOnEveryBeatAccentedOnTheFirst) {
  struct Case {
    // At 120 bpm a beat is half a second. A click is one sample short of 10 ms: 440 of 441 at
    // 44100 Hz, 479 of 480 at 48000 Hz.
    int rate, perBeat, clickSamples;
  } cases[] = {{44100, 22050, 440}, {48000, 24000, 479}};
  for (const Case& c : cases) {
    engine::IntervalClient client;
    client.QueueTempoChange(120, 32);
    IntervalClientTestPeer::ClockRunning(client) = 1;
    client.m_metronomeVolume = 1.0f;
    const int length = c.perBeat * 32;
    std::vector<float> left, right, all;
    std::vector<float> silence(1000);
    // One beat more than the interval is collected, so that beat 32, the first of the next
    // interval, is checked too. At 44100 Hz a beat is 22050 samples, so clicks also start inside
    // the 1000-sample blocks and some run across a block edge.
    while (static_cast<int>(all.size()) < length + c.perBeat) {
      Monitor(client, silence, &left, &right, 2, c.rate);
      all.insert(all.end(), left.begin(), left.end());
    }
    ASSERT_EQ(IntervalClientTestPeer::IntervalLength(client).load(), length);
    for (int beat = 0; beat <= 32; ++beat) {
      const size_t start = static_cast<size_t>(beat) * static_cast<size_t>(c.perBeat);
      const std::vector<float> click(all.begin() + static_cast<long>(start),
                                     all.begin() + static_cast<long>(start) + c.clickSamples);
      float loudest = 0;
      for (float v : click) loudest = std::max(loudest, std::fabs(v));
      // Nothing between the click's end and the next beat.
      for (size_t i = start + static_cast<size_t>(c.clickSamples); i < start + static_cast<size_t>(c.perBeat) &&
                                                                       i < all.size();
           ++i)
        ASSERT_EQ(all[i], 0.0f) << "rate " << c.rate << " beat " << beat << " sample " << i - start;
      const bool accented = beat % 32 == 0;
      // The click's first sample is already one step into the sine, so it is not zero. The steps
      // are in radians: 6000 a second is about 955 Hz, 12000 is about 1910 Hz.
      EXPECT_FLOAT_EQ(click[0], static_cast<float>(accented ? std::sin(6000.0 / c.rate)
                                                             : 0.25 * std::sin(12000.0 / c.rate)));
      // Together with the silence check above this pins the length: a shorter click fails here, a
      // longer one there.
      EXPECT_NE(click.back(), 0.0f);
      EXPECT_NEAR(ac::DominantFrequency(click, c.rate, 500, 2500), accented ? 955 : 1910, 40) << beat;
      EXPECT_NEAR(loudest, accented ? 1.0 : 0.25, 0.01);
    }
  }
}

TEST_F(MixerTest, BlockAcrossTheBoundaryIsSplitAndTheAccentStartsRightAfterIt) {
  StartClock(100, 16);  // 460800 samples at 48000
  m_client.SetLocalChannelInfo(0, "in", true, 0, false, 0, true, true);
  m_input = [](long i) { return static_cast<float>(i % 1000) / 4000.0f; };
  // Mute touches only what is heard. The upload queue still gets the input, while m_left holds
  // nothing but the metronome.
  m_client.SetLocalChannelMonitoring(0, false, 0, false, 0, true, true, false, false);  // heard no more
  Play(460000, 1000);
  ASSERT_EQ(m_client.GetIntervalCount(), 1);
  // The 460 blocks played so far stop 800 frames before the boundary. What they queued is taken
  // out first, so that the items checked below come from the next Play alone.
  engine::SampleBlockQueue& queue = IntervalClientTestPeer::LocalChannels(m_client)[0]->m_uploadQueue;
  engine::SampleBlock* block;
  while (queue.TakeItem(&block) != engine::SampleBlockQueue::kEmpty) queue.RecycleBlock(block);

  m_left.clear();
  Play(1000, 1000);  // the boundary lies after 800 of these frames
  EXPECT_EQ(m_client.GetIntervalCount(), 2);
  EXPECT_EQ(IntervalClientTestPeer::IntervalPos(m_client).load(), 200);
  EXPECT_EQ(m_left[799], 0.0f);
  // This test does not set m_metronomeVolume; the accent is expected at half the level the click
  // test gets at volume 1.
  EXPECT_FLOAT_EQ(m_left[800], 0.5f * static_cast<float>(std::sin(6000.0 / 48000)));

  // The upload sees the same cut: the old interval's 800 frames, its end, the new one's 200.
  ASSERT_EQ(queue.TakeItem(&block), engine::SampleBlockQueue::kBlock);
  EXPECT_EQ(block->Bytes(), 800 * 4);
  // The ramp repeats every 1000 frames, so frame n of this block carries n / 4000. Frame 799 ends
  // the old interval and frame 800 begins the new one: no frame is lost or sent twice at the cut.
  EXPECT_FLOAT_EQ(block->Samples()[799], 799 / 4000.0f);
  queue.RecycleBlock(block);
  EXPECT_EQ(queue.TakeItem(&block), engine::SampleBlockQueue::kEndOfInterval);
  ASSERT_EQ(queue.TakeItem(&block), engine::SampleBlockQueue::kBlock);
  EXPECT_EQ(block->Bytes(), 200 * 4);
  EXPECT_FLOAT_EQ(block->Samples()[0], 800 / 4000.0f);
  queue.RecycleBlock(block);
}

TEST_F(MixerTest, TempoFromTheServerWaitsForTheBoundaryAndTheLogShowsIt) {
  m_client.SetLogFile("clipsort.log");
  StartClock(240, 4);  // 8000 samples at 8000 Hz
  // If this change were taken, it would show below as another length or another log line.
  Deliver(net::ServerConfigChange::Build(0, 8));  // ignored: no interval can be made of it
  Play(3000, 500, 8000);
  EXPECT_EQ(IntervalClientTestPeer::IntervalLength(m_client).load(), 8000);
  // At 300 bpm and 8000 Hz a beat is 1600 samples, so 8 beats make 12800. The change comes at
  // 3000; the next 4500 frames end at 7500, still inside the old interval. Of the two blocks after
  // that, one finishes it and the other brings the new position to 500.
  Deliver(net::ServerConfigChange::Build(300, 8));
  Play(4500, 500, 8000);
  EXPECT_EQ(IntervalClientTestPeer::IntervalLength(m_client).load(), 8000) << "the running interval keeps its length";
  EXPECT_EQ(IntervalClientTestPeer::ActiveBpm(m_client).load(), 240);
  Play(1000, 500, 8000);
  EXPECT_EQ(IntervalClientTestPeer::IntervalLength(m_client).load(), 12800);
  EXPECT_EQ(IntervalClientTestPeer::ActiveBpi(m_client).load(), 8);
  EXPECT_EQ(IntervalClientTestPeer::IntervalPos(m_client).load(), 500);
  // Closing the log gets its lines into the file before it is read and, unlike destroying the
  // client, adds no "end" line.
  m_client.SetLogFile(nullptr);
  std::ifstream log(m_client.GetWorkDir() + "clipsort.log");
  std::stringstream text;
  text << log.rdbuf();
  const std::string expected = "interval " + std::to_string(m_client.GetIntervalCount() - 1) + " 240.00 4\ninterval " +
                               std::to_string(m_client.GetIntervalCount()) + " 300.00 8\n";
  EXPECT_EQ(text.str(), expected);
}

TEST_F(MixerTest, ZeroTempoLeavesTheClockStopped) {
  LogIn();
  Deliver(net::ServerConfigChange::Build(120, 0));
  EXPECT_FALSE(m_client.IsClockRunning());
  Play(256, 256);
  // -1 marks a clock that has not started; a running one would have moved on with the 256 frames.
  EXPECT_EQ(IntervalClientTestPeer::IntervalPos(m_client).load(), -1);
}

TEST_F(MixerTest, BeforeTheFirstTempoOnlyMonitoringRuns) {
  LogIn();
  m_client.m_metronomeVolume = 1.0f;
  m_client.SetLocalChannelInfo(0, "in", true, 0, false, 0, true, true);
  // Hard left keeps the channel out of the right side, so a sound there can only be the metronome.
  m_client.SetLocalChannelMonitoring(0, false, 0, true, -1.0f, false, false, false, false);
  // With a recording open, the empty output queue below shows that the stopped clock holds the mix
  // back.
  m_client.SetOutputWav(std::make_unique<engine::WavFileWriter>(m_dir.File("mix.wav"), 24, 2, 48000, false));
  m_input = [](long) { return 0.25f; };
  Play(2048, 256);
  EXPECT_EQ(m_left.back(), 0.25f) << "the channel is heard";
  for (float v : m_right) ASSERT_EQ(v, 0.0f) << "no click";
  EXPECT_EQ(IntervalClientTestPeer::LocalChannels(m_client)[0]->m_uploadQueue.Waiting(), 0);
  EXPECT_EQ(IntervalClientTestPeer::OutputQueue(m_client).Waiting(), 0);
  EXPECT_EQ(IntervalClientTestPeer::IntervalPos(m_client).load(), -1);

  Deliver(net::ServerConfigChange::Build(120, 32));
  Play(256, 256);
  EXPECT_EQ(IntervalClientTestPeer::LocalChannels(m_client)[0]->m_uploadQueue.Waiting(), 1);
  EXPECT_EQ(IntervalClientTestPeer::OutputQueue(m_client).Waiting(), 1);
  // Play adds to the captured output, so index 2048 is the first frame after the tempo came. The
  // clock starts at the head of an interval, on the accent.
  EXPECT_NE(m_right[2048], 0.0f) << "the first beat";
}

TEST(LocalMix, PanLawAndOneOutput) {
  struct Case {
    // The side panned towards keeps the full level and the other is scaled by 1 - |pan|: at pan
    // 0.5 and volume 0.5 the left gets 0.5 * 0.5 = 0.25. With one output the pan has no effect.
    float pan;
    int outputs;
    float left, right;
  } cases[] = {{1.0f, 2, 0.0f, 0.5f},   {0.5f, 2, 0.25f, 0.5f}, {0.0f, 2, 0.5f, 0.5f},
               {-0.5f, 2, 0.5f, 0.25f}, {-1.0f, 2, 0.5f, 0.0f}, {1.0f, 1, 0.5f, 7.0f}};
  for (const Case& c : cases) {
    engine::IntervalClient client;
    client.SetLocalChannelMonitoring(3, true, 0.5f, true, c.pan, false, false, false, false);
    std::vector<float> l, r;
    Monitor(client, std::vector<float>(16, 1.0f), &l, &r, c.outputs);
    EXPECT_FLOAT_EQ(l[15], c.left) << c.pan;
    EXPECT_FLOAT_EQ(r[15], c.right) << c.pan << " (7: one output, the right buffer is not touched)";
  }
}

TEST(LocalMix, LoudSampleIsLimitedButMetered) {
  engine::IntervalClient client;
  client.SetLocalChannelMonitoring(0, false, 0, false, 0, false, false, false, false);
  std::vector<float> l, r;
  Monitor(client, {0.5f, 1.5f, -1.5f}, &l, &r);
  EXPECT_EQ(l, (std::vector<float>{0.5f, 1.0f, -1.0f}));
  // The channel's peak is taken before the limit and the output's after it, so only the channel's
  // meter shows the overload.
  EXPECT_DOUBLE_EQ(client.GetLocalChannelPeak(0), 1.5);
  EXPECT_DOUBLE_EQ(client.GetOutputPeak(), 1.0);
}

TEST(LocalMix, DeletingTheSoloedChannelLetsTheOthersBeHeardAgain) {
  engine::IntervalClient client;
  client.SetLocalChannelMonitoring(0, false, 0, false, 0, false, false, false, false);
  // Volume 0 keeps channel 1 itself out of the sum, so the output shows only what its solo does to
  // channel 0.
  client.SetLocalChannelMonitoring(1, true, 0.0f, false, 0, false, false, true, true);
  std::vector<float> l, r;
  Monitor(client, std::vector<float>(8, 0.5f), &l, &r);
  EXPECT_EQ(l[7], 0.0f) << "channel 1 soloed (at volume 0): channel 0 is silenced";
  client.DeleteLocalChannel(1);
  // Channel 1 has the bit of value 2. Were it left set, a deleted channel would go on silencing
  // the others.
  EXPECT_EQ(IntervalClientTestPeer::SoloActive(client).load() & 2, 0);
  Monitor(client, std::vector<float>(8, 0.5f), &l, &r);
  EXPECT_FLOAT_EQ(l[7], 0.5f);
}

TEST(LocalMix, PeaksFallBy64PerSecondWhateverTheBlockSize) {
  for (int block : {64, 480, 4800}) {
    engine::IntervalClient client;
    client.SetLocalChannelMonitoring(0, false, 0, false, 0, false, false, false, false);
    std::vector<float> l, r;
    Monitor(client, std::vector<float>(static_cast<size_t>(block), 1.0f), &l, &r);
    ASSERT_DOUBLE_EQ(client.GetLocalChannelPeak(0), 1.0);
    // Each block size divides 48000, so exactly one second of silence follows: 750, 100 or 10
    // blocks. A fixed fall per block would give three different results.
    for (int done = 0; done < 48000; done += block) Monitor(client, std::vector<float>(static_cast<size_t>(block)), &l, &r);
    EXPECT_NEAR(client.GetLocalChannelPeak(0), 1.0 / 64, 1e-9) << block;
    EXPECT_NEAR(client.GetOutputPeak(), 1.0 / 64, 1e-9) << block;
  }
}

// Local channel 0 panned hard left, bob's channel hard right: each side of
// the output tells whether one of them is heard.
TEST_F(MixerTest, SoloAndMuteAcrossLocalAndRemoteChannels) {
  StartClock(120, 32);
  // The metronome would be heard on both sides and spoil the test for silence.
  m_client.m_metronomeMute = 1;
  m_input = [](long) { return 0.25f; };
  AddRemoteChannel("bob", 0);
  // The stream's 96000 frames outlast the 256 + 8 * 1024 = 8448 played, so a silent right side
  // cannot mean that it ran out.
  PlaceStored("bob", 0, MakeGuid(0x10),
              EncodeStream(48000, 1, 96000, [](int, int i) { return 0.5f * std::sin(i * 0.05f); }));
  Play(256, 256);
  ASSERT_TRUE(Remote(0, 0).m_playing);

  struct Case {
    // Solo beats mute. Once a channel is soloed, local or remote, only soloed channels are heard,
    // even muted ones; mute decides only while there is no solo. In the fourth case the local
    // channel has both and is heard, while bob's has neither and is silent.
    bool localMute, localSolo, remoteMute, remoteSolo;
    bool localHeard, remoteHeard;
  } cases[] = {
      {false, false, false, false, true, true},  {true, false, false, false, false, true},
      {false, true, false, false, true, false},  {true, true, false, false, true, false},
      {false, false, true, false, true, false},  {false, false, false, true, false, true},
      {false, false, true, true, false, true},   {false, true, false, true, true, true},
  };
  for (const Case& c : cases) {
    // Both flags of both channels are set in each case, so nothing carries over from the one
    // before.
    m_client.SetLocalChannelMonitoring(0, false, 0, true, -1.0f, true, c.localMute, true, c.localSolo);
    m_client.SetRemoteChannelInfo(0, 0, false, false, false, 0, true, 1.0f, true, c.remoteMute, true, c.remoteSolo);
    m_left.clear();
    m_right.clear();
    Play(1024, 256);
    float left = 0, right = 0;
    for (float v : m_left) left = std::max(left, std::fabs(v));
    for (float v : m_right) right = std::max(right, std::fabs(v));
    const std::string which = "case " + std::to_string(&c - cases);
    // The constant local input must come through exactly. Bob's sine has been through a lossy
    // codec, so for it a level clearly above silence is enough.
    EXPECT_EQ(left, c.localHeard ? 0.25f : 0.0f) << which;
    if (c.remoteHeard)
      EXPECT_GT(right, 0.1f) << which;
    else
      EXPECT_EQ(right, 0.0f) << which;
    // Case 2 silences bob right after case 1 let him be heard, so his meter must drop to zero at
    // once instead of falling slowly.
    EXPECT_EQ(m_client.GetRemoteChannelPeak(0, 0) > 0, c.remoteHeard) << which;
  }
}

}  // namespace
}  // namespace enginetest
