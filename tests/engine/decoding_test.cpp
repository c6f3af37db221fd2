// Decoding ahead: a playback's ring filled by the real decoding thread while
// the stream still arrives and a consumer on another thread reads it, jumps
// over lost stretches and wraps around; jobs taken back while they decode;
// and stretches wider than the ring's window. Meant for the
// ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audiosession.h"
#include "codec/vorbissetupcache.h"
#include "engine/decodingthread.h"
#include "engine/intervalplayback.h"
#include "engine/playbackdecoder.h"

namespace enginetest {
namespace {

using engine::DecodingThread;
using engine::IntervalStream;
using engine::PlaybackDecoder;

std::vector<unsigned char> Music(int channels, int seconds) {
  return EncodeStream(48000, channels, 48000 * seconds, [](int c, int i) {
    return 0.4f * std::sin(i * (0.011f + 0.004f * c)) + 0.1f * std::sin(i * 0.3f);
  });
}

// Appends the stream in pieces on a thread of its own, waking the decoding
// thread after each, as the run entry does while a download arrives.
class Arrival {
 public:
  Arrival(IntervalStream& stream, DecodingThread& thread, const std::vector<unsigned char>& bytes, size_t piece)
      : m_thread([&stream, &thread, &bytes, piece] {
          for (size_t at = 0; at < bytes.size(); at += piece) {
            stream.Append(bytes.data() + at, static_cast<int>(std::min(piece, bytes.size() - at)));
            thread.Wake();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~Arrival() { m_thread.join(); }

 private:
  std::thread m_thread;
};

TEST(DecodingAhead, TheConsumerReadsTheWholeDecodeThroughWrapsAndJumps) {
  struct Case {
    int channels;
    size_t piece;         // bytes appended at a time
    int64_t gapEvery;     // floats read between jumps; 0: no jumps
    int64_t gap;          // floats jumped over, released before they are decoded
  } cases[] = {
      {1, 1500, 0, 0},
      {2, 700, 0, 0},
      {1, 4000, 100000, 5000},      // short losses
      {2, 3000, 150000, 120000},    // a loss longer than the ring's window
      {1, 20000, 200000, 300000},   // longer than the whole ring
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, gap " << c.gap);
    const std::vector<unsigned char> bytes = Music(c.channels, 6);
    const std::vector<float> reference = DecodeStream(bytes);
    ASSERT_GT(reference.size(), 4u * PlaybackDecoder::kRingFrames * c.channels) << "the ring wraps several times";

    IntervalStream stream;
    DecodingThread thread;
    auto job = std::make_shared<PlaybackDecoder>(&stream);
    ASSERT_TRUE(thread.Add(job));
    Arrival arrival(stream, thread, bytes, c.piece);

    // Stretches of varied length, up to the whole window.
    const int lengths[] = {1, 255 * c.channels, PlaybackDecoder::kWindowFrames / 2 * c.channels,
                           PlaybackDecoder::kWindowFrames * c.channels, 37};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int64_t pos = 0, sinceGap = 0;
    size_t compared = 0;
    for (int k = 0; pos < static_cast<int64_t>(reference.size()); ++k) {
      if (c.gapEvery && sinceGap >= c.gapEvery) {
        pos += c.gap;
        sinceGap = 0;
        job->Release(pos);
        continue;
      }
      const int64_t n = std::min<int64_t>(lengths[k % 5], static_cast<int64_t>(reference.size()) - pos);
      while (job->Written() < pos + n) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "stuck at " << pos << " of " << reference.size();
        std::this_thread::yield();
      }
      ASSERT_TRUE(job->Ready());
      ASSERT_EQ(job->Channels(), c.channels);
      const float* got = job->Samples(pos);
      for (int64_t i = 0; i < n; ++i)
        ASSERT_EQ(got[i], reference[static_cast<size_t>(pos + i)]) << "float " << pos + i;
      float largest = 0;
      for (int64_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(reference[static_cast<size_t>(pos + i)]));
      ASSERT_EQ(job->MaxAbs(pos, static_cast<int>(n)), largest) << "at " << pos;
      pos += n;
      sinceGap += n;
      compared += static_cast<size_t>(n);
      job->Release(pos);
    }
    EXPECT_GT(compared, reference.size() / 3);
    thread.Retire(std::move(job));
  }
}

TEST(DecodingAhead, AJobTakenBackWhileItDecodesReadsItsStreamNoMore) {
  const std::vector<unsigned char> bytes = Music(2, 4);
  DecodingThread thread;
  std::vector<std::weak_ptr<PlaybackDecoder>> taken;
  for (int round = 0; round < 40; ++round) {
    // The stream is freed right after Retire; a decoding thread still
    // reading it would be caught by the sanitizers.
    auto stream = std::make_unique<IntervalStream>();
    ASSERT_TRUE(stream->Append(bytes.data(), static_cast<int>(bytes.size())));
    auto job = std::make_shared<PlaybackDecoder>(stream.get());
    taken.push_back(job);
    ASSERT_TRUE(thread.Add(job));
    if (round % 4) std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
    thread.Retire(std::move(job));
    stream.reset();
  }
  // The thread destroys what it was handed and goes on serving new jobs.
  IntervalStream stream;
  ASSERT_TRUE(stream.Append(bytes.data(), static_cast<int>(bytes.size())));
  auto job = std::make_shared<PlaybackDecoder>(&stream);
  ASSERT_TRUE(thread.Add(job));
  thread.WaitIdle();
  for (const auto& weak : taken) EXPECT_TRUE(weak.expired());
  // Idle, the ring is at least at its refill mark, and never more than full.
  EXPECT_GE(job->Written(), int64_t{PlaybackDecoder::kRingFrames});
  EXPECT_LE(job->Written(), int64_t{PlaybackDecoder::kRingFrames} * 2);
  thread.Retire(std::move(job));
}

// A remote channel's next interval waits with its decoding while the one
// before still has bytes to decode, and then takes over its synthesis
// state; one whose predecessor has stalled (nothing more arrives for it)
// does not wait for it.
TEST(DecodingAhead, AChannelsNextIntervalTakesOverTheSynthesisOfTheOneBefore) {
  const std::vector<unsigned char> bytes = Music(1, 4);
  const std::vector<float> reference = DecodeStream(bytes);
  for (const bool stalled : {false, true}) {
    SCOPED_TRACE(stalled ? "the one before stalled" : "the one before decoded to its end");
    auto cache = std::make_shared<codec::VorbisSetupCache>();
    IntervalStream playing, next;
    const size_t arrived = stalled ? bytes.size() / 2 : bytes.size();
    ASSERT_TRUE(playing.Append(bytes.data(), static_cast<int>(arrived)));
    ASSERT_TRUE(next.Append(bytes.data(), static_cast<int>(bytes.size())));
    DecodingThread thread;
    auto first = std::make_shared<PlaybackDecoder>(&playing, cache);
    ASSERT_TRUE(thread.Add(first));
    thread.WaitIdle();
    ASSERT_LT(first->Written(), static_cast<int64_t>(reference.size())) << "its ring is full, more bytes wait";
    auto second = std::make_shared<PlaybackDecoder>(&next, cache);
    ASSERT_TRUE(thread.Add(second));
    thread.WaitIdle();
    EXPECT_EQ(second->Written(), 0) << "waits for the one before";
    // The consumer plays the first through what has arrived of it.
    int64_t pos = -1;
    while (pos != first->Written()) {
      pos = first->Written();
      first->Release(pos);
      thread.WaitIdle();
    }
    EXPECT_GT(second->Written(), 0);
    EXPECT_EQ(cache->Parses(), 1);
    EXPECT_EQ(cache->Restarts(), stalled ? 0 : 1);
    if (stalled) {
      EXPECT_LT(pos, static_cast<int64_t>(reference.size())) << "what arrived of it";
    } else {
      EXPECT_EQ(pos, static_cast<int64_t>(reference.size())) << "the whole of it";
    }
    thread.Retire(std::move(first));
    thread.Retire(std::move(second));
  }
}

// Mixes a whole standalone playback in blocks of `block` frames at `rate`.
std::vector<float> MixAll(const std::vector<unsigned char>& bytes, int block, int rate, int total) {
  auto stream = std::make_shared<IntervalStream>();
  stream->Append(bytes.data(), static_cast<int>(bytes.size()));
  std::unique_ptr<engine::IntervalPlayback> p(engine::IntervalPlayback::Open(net::ChannelGuid(), stream, ""));
  std::vector<float> left(static_cast<size_t>(block)), right(left), all;
  for (int done = 0; done < total; done += block) {
    std::fill(left.begin(), left.end(), 0.0f);
    float* out[2] = {left.data(), right.data()};
    p->MixRemoteChannel(false, 1.0f, 0.0f, out, block, rate, 2, 0, 1.0, 0);
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

TEST(DecodingAhead, AStretchWiderThanTheWindowIsMixedInParts) {
  // 4096 device frames at 8000 Hz take 24576 source frames at 48000 Hz,
  // more than the ring reads at once; 256 at a time fit.
  static_assert(256 * 6 + 3 <= PlaybackDecoder::kWindowFrames);
  const std::vector<unsigned char> bytes = Music(1, 6);
  const std::vector<float> wide = MixAll(bytes, 4096, 8000, 4096 * 10);
  const std::vector<float> narrow = MixAll(bytes, 256, 8000, 4096 * 10);
  ASSERT_EQ(wide.size(), narrow.size());
  float loudest = 0;
  for (size_t i = 0; i < wide.size(); ++i) {
    ASSERT_NEAR(wide[i], narrow[i], 1e-4) << "frame " << i;
    loudest = std::max(loudest, std::fabs(wide[i]));
  }
  EXPECT_GT(loudest, 0.3f) << "heard, not skipped";
}

}  // namespace
}  // namespace enginetest
