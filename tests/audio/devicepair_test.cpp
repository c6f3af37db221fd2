#include "audio/devicepairstreamer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "audio/dsoundblockdevice.h"
#include "audio/recorder.h"
#include "platform/clock.h"
#include "support/dsoundsim.h"
#include "support/wavesim.h"

namespace {

using std::chrono::milliseconds;

// Polls cond for up to 5 s: a guard against a hang, not a speed limit.
template <typename Cond>
bool Eventually(Cond cond) {
  for (int i = 0; i < 5000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return cond();
}

std::vector<char> Pattern(size_t n, int seed) {
  std::vector<char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 7 + static_cast<size_t>(seed) * 13);
  return v;
}

const int kMapper[2] = {platform::kWaveMapper, platform::kWaveMapper};

TEST(WaveOutStreamer, EachCapturedBlockBecomesOneCallbackAndOnePlayedBlockOfItsSize) {
  platform::SimWaveApi api;
  BlockRecorder::Get().Clear();
  const int count = 8, size = 4096;
  std::unique_ptr<AudioStreamer> s(
      DevicePairStreamer::CreateWaveOut(48000, 16, kMapper, &count, &size, BlockRecorder::Callback, api));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_sampleRate, 48000);
  EXPECT_EQ(s->m_bitsPerSample, 16);
  EXPECT_EQ(s->m_inputChannels, 2);
  EXPECT_EQ(s->m_outputChannels, 2);
  EXPECT_STREQ(s->InputChannelName(0), "Left");
  EXPECT_STREQ(s->InputChannelName(1), "Right");
  EXPECT_EQ(s->InputChannelName(2), nullptr);
  EXPECT_EQ(s->InputChannelName(-1), nullptr);
  EXPECT_EQ(api.m_lastFlags, platform::kWaveFormatDirect);
  platform::SimWaveDevice* in = api.Capture();
  platform::SimWaveDevice* out = api.Playback();
  ASSERT_TRUE(in && out);
  EXPECT_EQ(in->Queued(), 8u);  // every capture block queued from the start
  EXPECT_EQ(out->Queued(), 0u);

  // Ten full blocks (more than the ring holds) and one short one.
  std::vector<std::vector<char>> captured;
  std::vector<std::vector<char>> played;
  for (int i = 0; i < 11; ++i) {
    captured.push_back(Pattern(i == 10 ? 1000 : 4096, i));
    ASSERT_TRUE(Eventually([&] { return in->CompleteCapture(captured.back().data(), static_cast<uint32_t>(captured.back().size())); }));
    const std::vector<RecordedBlock> blocks = BlockRecorder::Get().WaitFor(static_cast<size_t>(i) + 1);
    ASSERT_EQ(blocks.size(), static_cast<size_t>(i) + 1);
    ASSERT_TRUE(Eventually([&] {
      for (auto& p : out->PlayQueued()) played.push_back(p);
      return played.size() == static_cast<size_t>(i) + 1;
    }));
  }
  const std::vector<RecordedBlock> blocks = BlockRecorder::Get().WaitFor(11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(blocks[static_cast<size_t>(i)].frames, 1024) << i;
  EXPECT_EQ(blocks[10].frames, 250);
  for (const RecordedBlock& b : blocks) {
    EXPECT_EQ(b.inputChannels, 2);
    EXPECT_EQ(b.outputChannels, 2);
    EXPECT_EQ(b.sampleRate, 48000);
  }
  // The callback passed its input through, so each played block is the
  // captured block itself: same length, same bytes in the same channels.
  EXPECT_EQ(played, captured);
}

TEST(WaveOutStreamer, DestroysPromptlyWhenCaptureNeverDelivers) {
  platform::SimWaveApi api;
  const int count = 4, size = 1024;
  AudioStreamer* s = DevicePairStreamer::CreateWaveOut(44100, 16, kMapper, &count, &size, nullptr, api);
  ASSERT_NE(s, nullptr);
  std::this_thread::sleep_for(milliseconds(20));
  const int64_t start = platform::MonotonicMicros();
  delete s;
  EXPECT_LT(platform::MonotonicMicros() - start, 2000000);
  EXPECT_EQ(api.Capture(), nullptr);
  EXPECT_EQ(api.Playback(), nullptr);
}

struct Refused {
  int bits, count, size;
  bool failCapture, failPlayback;
};

TEST(DevicePairStreamer, CreateReturnsNullForBadGeometryOrAFailedOpen) {
  const Refused cases[] = {
      {16, 0, 4096, false, false},  {16, -3, 4096, false, false}, {16, 8, 1022, false, false},
      {24, 8, 4096, false, false},  {16, 8, 0, false, false},     {8, 8, 4096, false, false},
      {16, 8, 4096, true, false},   {16, 8, 4096, false, true},
  };
  for (const Refused& c : cases) {
    platform::SimWaveApi wave;
    wave.m_failCapture = c.failCapture;
    wave.m_failPlayback = c.failPlayback;
    EXPECT_EQ(DevicePairStreamer::CreateWaveOut(44100, c.bits, kMapper, &c.count, &c.size, nullptr, wave), nullptr);
    EXPECT_EQ(wave.Capture(), nullptr);
    EXPECT_EQ(wave.Playback(), nullptr);
    platform::SimDSoundApi ds;
    ds.m_failCapture = c.failCapture;
    ds.m_failPlayback = c.failPlayback;
    const platform::DeviceGuid ids[2];
    EXPECT_EQ(DevicePairStreamer::CreateDSound(44100, c.bits, ids, &c.count, &c.size, nullptr, ds), nullptr);
    EXPECT_EQ(ds.Capture(), nullptr);
    EXPECT_EQ(ds.Playback(), nullptr);
  }
  // A refused capture open never tries the playback device.
  platform::SimWaveApi wave;
  wave.m_failCapture = true;
  const int count = 8, size = 4096, ids[2] = {1, 2};
  wave.m_names = {"a", "b", "c"};
  EXPECT_EQ(DevicePairStreamer::CreateWaveOut(44100, 16, ids, &count, &size, nullptr, wave), nullptr);
  EXPECT_EQ(wave.m_lastPlaybackId, -2);
}

TEST(DSoundStreamer, RunsTheCycleOnTheRingsAndPassesTheIds) {
  platform::SimDSoundApi api;
  BlockRecorder::Get().Clear();
  platform::DeviceGuid ids[2];
  ids[1].bytes[3] = 0x42;
  const int count = 16, size = 1024;
  std::unique_ptr<AudioStreamer> s(
      DevicePairStreamer::CreateDSound(44100, 24, ids, &count, &size, nullptr, api));
  EXPECT_EQ(s, nullptr);  // 1024 bytes are no whole number of 24-bit stereo frames
  const int size24 = 1536;
  s.reset(DevicePairStreamer::CreateDSound(44100, 24, ids, &count, &size24, BlockRecorder::Callback, api));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(api.m_lastCaptureGuid.IsZero());
  EXPECT_TRUE(api.m_lastPlaybackGuid == ids[1]);
  platform::SimDSoundBuffer* in = api.Capture();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Size(), 16u * 1536u);
  // The capture clock runs: 96 bytes per poll.
  in->SetStepPerQuery(96);
  const std::vector<RecordedBlock> blocks = BlockRecorder::Get().WaitFor(3);
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].frames, 256);
  EXPECT_EQ(blocks[0].sampleRate, 44100);
}

// A playback ring of 16 blocks of 1024 bytes, driven one Write at a time.
class DSoundPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device.Open(1, 44100, 2, 16, 16, 1024, nullptr), 0);
  }
  void Write(char fill) {
    const std::vector<char> block(1024, fill);
    EXPECT_EQ(device.Write(block.data(), 1024), 0);
  }
  // The first byte of each block of the ring.
  std::string Blocks() {
    std::string s;
    const std::vector<char> ring = api.Playback()->Ring();
    for (size_t i = 0; i < ring.size(); i += 1024) s += ring[i] ? ring[i] : '.';
    return s;
  }
  platform::SimDSoundApi api;
  std::atomic<int> stop{0};
  DSoundBlockDevice device{api, &stop};
};

TEST_F(DSoundPlayback, AnOvertakenWriterResumesAtTheFirstBoundaryMoreThanABlockBeyond) {
  Write('A');
  EXPECT_TRUE(api.Playback()->Started());
  EXPECT_EQ(Blocks(), "A...............");
  // Write cursor 6000 is past our 1024: resume above 6000 + 1024, at 7168.
  api.Playback()->SetCursors(5000, 6000);
  Write('B');
  Write('C');
  EXPECT_EQ(Blocks(), "A......BC.......");
  api.Playback()->SetCursors(6000, 6144);
  Write('x');  // our 9216 is ahead of the write cursor: no resync
  EXPECT_EQ(Blocks(), "A......BCx......");
  // A write cursor on a boundary: 11264 + 1024 is a boundary itself, and the
  // next one above it is 13312.
  api.Playback()->SetCursors(10000, 11264);
  Write('D');
  EXPECT_EQ(Blocks(), "A......BCx...D..");
}

TEST_F(DSoundPlayback, ResyncNearTheEndWrapsToTheNextLapAndDropsWhatWouldOverwrite) {
  Write('A');
  api.Playback()->SetCursors(14000, 15000);  // 15000 + 1024 -> 16384, the ring's end: offset 0 of the next lap
  Write('B');
  EXPECT_EQ(Blocks(), "B...............");
  api.Playback()->SetCursors(1500, 15500);  // we are a lap ahead, and 1024 + 1024 reaches the play cursor
  Write('C');
  EXPECT_EQ(Blocks(), "B...............");  // dropped, not written over unplayed audio
}

TEST_F(DSoundPlayback, AFailedLockIsAnErrorAndAnEmptyWriteNothing) {
  EXPECT_EQ(device.Write(nullptr, 0), 0);
  EXPECT_FALSE(api.Playback()->Started());
  api.Playback()->SetLockFails(true);
  const std::vector<char> block(1024, 'A');
  EXPECT_EQ(device.Write(block.data(), 1024), -1);
  std::vector<char> in(1024);
  EXPECT_EQ(device.Read(in.data(), 1024), -1);  // no capture side
}

struct CaptureCase {
  uint32_t cursor;
  char expectedBlock;
};

TEST(DSoundCapture, AReaderMoreThanHalfARingBehindResumesJustBehindTheReadCursor) {
  const CaptureCase cases[] = {
      {2000, 0},    // in step: the first block, as soon as it is complete
      {9728, 9},    // 9.5 blocks behind: the boundary at or above cursor - block, block 9
      {15360, 14},  // a boundary minus a block: that boundary, block 14
  };
  for (const CaptureCase& c : cases) {
    platform::SimDSoundApi api;
    std::atomic<int> stop{0};
    DSoundBlockDevice device(api, &stop);
    ASSERT_EQ(device.Open(0, 44100, 2, 16, 16, 1024, nullptr), 0);
    std::vector<char> ring(16 * 1024);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<char>(i / 1024);
    api.Capture()->FillRing(ring);
    api.Capture()->SetCursors(c.cursor, c.cursor);
    api.Capture()->SetStepPerQuery(64);
    std::vector<char> block(1024, 'z');
    ASSERT_EQ(device.Read(block.data(), 1024), 1024) << c.cursor;
    EXPECT_EQ(block, std::vector<char>(1024, c.expectedBlock)) << c.cursor;
  }
}

TEST(DSoundCapture, AStalledDeviceOrAStopRequestEndsTheWait) {
  platform::SimDSoundApi api;
  std::atomic<int> stop{0};
  DSoundBlockDevice device(api, &stop);
  ASSERT_EQ(device.Open(0, 44100, 2, 16, 4, 1024, nullptr), 0);
  std::vector<char> block(1024);
  const int64_t start = platform::MonotonicMicros();
  EXPECT_EQ(device.Read(block.data(), 1024), 0);  // cursor frozen at 0
  EXPECT_GE(platform::MonotonicMicros() - start, DeviceWait::kGiveUpMicros);
  stop.store(1);
  EXPECT_EQ(device.Read(block.data(), 1024), 0);
}

}  // namespace
