// Remote intervals arriving: downloads into interval files, playbacks placed
// in the channel slots, stale downloads, resampling and underruns.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "audiosession.h"
#include "engine/intervaldownload.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {
namespace {

namespace ac = audiocheck;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<unsigned char> Tone(int rate = 48000, int frames = 96000, double hz = 440) {
  return EncodeStream(rate, 1, frames, [&](int, int i) { return 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / rate)); });
}

class DownloadTest : public AudioSession {
 protected:
  void SetUp() override {
    StartClock(120, 32);
    m_client.m_metronomeMute = 1;
    AddRemoteChannel("bob", 0);
  }
};

TEST_F(DownloadTest, PlaybackStartsAfterThePrebufferOrAtTheEnd) {
  const std::vector<unsigned char> stream = Tone(48000, 480000);
  ASSERT_GT(stream.size(), 4u * 4096);
  for (int prebuffer : {8192, 0}) {
    m_client.m_downloadPrebuffer = prebuffer;
    const net::ChannelGuid guid = MakeGuid(static_cast<unsigned char>(prebuffer ? 1 : 2));
    BeginDownload(guid);
    ASSERT_EQ(IntervalClientTestPeer::Downloads(m_client).size(), 1u);
    size_t sent = 0;
    for (; sent + 4096 < stream.size(); sent += 4096) {
      Piece(guid, stream, sent, 4096, false);
      const bool expected = prebuffer > 0 && sent + 4096 > 8192;
      ASSERT_EQ(Remote(0, 0).m_next != nullptr, expected) << "prebuffer " << prebuffer << " after " << sent + 4096;
    }
    engine::IntervalPlayback* early = Remote(0, 0).m_next.get();
    Piece(guid, stream, sent, stream.size() - sent, true);
    EXPECT_TRUE(IntervalClientTestPeer::Downloads(m_client).empty());
    ASSERT_TRUE(Remote(0, 0).m_next);
    EXPECT_EQ(Remote(0, 0).m_next->m_guid, guid);
    if (prebuffer) {
      EXPECT_EQ(Remote(0, 0).m_next.get(), early) << "completion starts nothing more";
    }
    EXPECT_EQ(Remote(0, 0).m_afterNext, nullptr);
    EXPECT_EQ(ac::ReadFile(IntervalPath(guid)), stream);
    m_client.SetRemoteChannelInfo(0, 0, true, false, false, 0, false, 0, false, false, false, false);
    m_client.SetRemoteChannelInfo(0, 0, true, true, false, 0, false, 0, false, false, false, false);
  }
}

TEST_F(DownloadTest, SlotsFillNextThenAfterNextAndAZeroBeginEmptiesThePending) {
  m_client.m_saveLocalIntervals = -1;  // files go with their playbacks
  const net::ChannelGuid a = MakeGuid(0xa0), b = MakeGuid(0xb0), c = MakeGuid(0xc0);
  const std::vector<unsigned char> stream = Tone();
  for (const net::ChannelGuid& g : {a, b, c}) PlaceStored("bob", 0, g, stream);
  EXPECT_TRUE(IntervalClientTestPeer::Downloads(m_client).empty()) << "format 0: the file on disk, no download";
  ASSERT_TRUE(Remote(0, 0).m_next && Remote(0, 0).m_afterNext);
  EXPECT_EQ(Remote(0, 0).m_next->m_guid, a);
  EXPECT_TRUE(Remote(0, 0).m_next->m_stream) << "holds the stored file";
  EXPECT_EQ(Remote(0, 0).m_afterNext->m_guid, c);
  EXPECT_FALSE(Exists(IntervalPath(b))) << "the displaced playback is destroyed";

  BeginDownload(net::ChannelGuid(), 0);
  EXPECT_EQ(Remote(0, 0).m_next->m_guid, a);
  EXPECT_EQ(Remote(0, 0).m_afterNext, nullptr);
  EXPECT_FALSE(Exists(IntervalPath(c)));
  EXPECT_TRUE(Exists(IntervalPath(a)));
}

TEST_F(DownloadTest, UnsubscribedChannelLosesItsQueuedIntervalAtTheBoundary) {
  m_client.m_saveLocalIntervals = -1;
  m_client.m_autoSubscribe = 0;
  AddRemoteChannel("bob", 1);
  const net::ChannelGuid guid = MakeGuid(0x31);
  PlaceStored("bob", 1, guid, Tone());
  ASSERT_TRUE(Remote(0, 1).m_next) << "queued though not subscribed";
  Play(256, 256);  // the first boundary
  EXPECT_EQ(Remote(0, 1).m_playing, nullptr);
  EXPECT_EQ(Remote(0, 1).m_next, nullptr);
  m_client.Run();  // the run entry destroys what the rotation retired
  EXPECT_FALSE(Exists(IntervalPath(guid)));
}

// Kept intervals reach their files in long runs, not piece by piece; with
// nothing kept no file is written at all, and an interval announced again
// plays from memory as long as it would have played from its file.
TEST_F(DownloadTest, IntervalFilesAreWrittenInLongRunsAndOnlyWhenKept) {
  const std::vector<unsigned char> stream = Tone(48000, 48000 * 40);
  ASSERT_GT(stream.size(), 3u * engine::IntervalDownload::kFileRun);
  constexpr size_t kPiece = 4096;
  for (int save : {0, -1}) {
    SCOPED_TRACE(save);
    m_client.m_saveLocalIntervals = save;
    const net::ChannelGuid guid = MakeGuid(static_cast<unsigned char>(0x40 - save));
    BeginDownload(guid);
    size_t sent = 0;
    for (; sent + kPiece < stream.size(); sent += kPiece) {
      Piece(guid, stream, sent, kPiece, false);
      if (save < 0) {
        ASSERT_FALSE(Exists(IntervalPath(guid))) << "after " << sent + kPiece;
      } else {
        const size_t stored = ac::ReadFile(IntervalPath(guid)).size();
        ASSERT_LE(stored, sent + kPiece);
        ASSERT_LT(sent + kPiece - stored, static_cast<size_t>(engine::IntervalDownload::kFileRun))
            << "after " << sent + kPiece;
        if (sent + kPiece < static_cast<size_t>(engine::IntervalDownload::kFileRun)) {
          ASSERT_EQ(stored, 0u);
        }
      }
    }
    Piece(guid, stream, sent, stream.size() - sent, true);
    EXPECT_EQ(ac::ReadFile(IntervalPath(guid)), save < 0 ? std::vector<unsigned char>() : stream);

    // Announced again, it is queued behind itself: from its file when kept,
    // else from the memory its first playback holds.
    ASSERT_TRUE(Remote(0, 0).m_next);
    BeginDownload(guid, 0);
    ASSERT_TRUE(Remote(0, 0).m_afterNext);
    const std::shared_ptr<engine::IntervalStream>& again = Remote(0, 0).m_afterNext->m_stream;
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Size(), static_cast<int64_t>(stream.size()));
    if (save < 0) {
      EXPECT_EQ(again, Remote(0, 0).m_next->m_stream);
    }
    m_client.SetRemoteChannelInfo(0, 0, true, false, false, 0, false, 0, false, false, false, false);
    m_client.SetRemoteChannelInfo(0, 0, true, true, false, 0, false, 0, false, false, false, false);
    m_client.Run();
    // No playback holds it any more: only a kept file still can.
    BeginDownload(guid, 0);
    ASSERT_TRUE(Remote(0, 0).m_next);
    EXPECT_EQ(Remote(0, 0).m_next->m_stream == nullptr, save < 0);
    m_client.SetRemoteChannelInfo(0, 0, true, false, false, 0, false, 0, false, false, false, false);
    m_client.SetRemoteChannelInfo(0, 0, true, true, false, 0, false, 0, false, false, false, false);
  }
}

TEST_F(DownloadTest, SilentDownloadIsAbandonedWhenAnotherOnesDataArrives) {
  const net::ChannelGuid a = MakeGuid(1), b = MakeGuid(2), c = MakeGuid(3);
  const std::vector<unsigned char> stream = Tone();
  for (const net::ChannelGuid& g : {a, b, c}) BeginDownload(g);
  ASSERT_EQ(IntervalClientTestPeer::Downloads(m_client).size(), 3u);
  Piece(a, stream, 0, 100, false);
  ASSERT_EQ(IntervalClientTestPeer::Downloads(m_client).size(), 3u);
  FakeClock::Advance(9);
  Piece(b, stream, 0, stream.size(), true);
  ASSERT_EQ(IntervalClientTestPeer::Downloads(m_client).size(), 1u);
  EXPECT_EQ(IntervalClientTestPeer::Downloads(m_client)[0]->m_guid, c) << "the one behind the match is not looked at";
  ASSERT_TRUE(Remote(0, 0).m_next);
  EXPECT_EQ(Remote(0, 0).m_next->m_guid, b);
  EXPECT_EQ(Remote(0, 0).m_afterNext, nullptr) << "no playback from the abandoned one";
  // Data for the abandoned one goes nowhere; walking past c, silent as
  // long, gives that one up too.
  Piece(a, stream, 100, 100, true);
  EXPECT_TRUE(IntervalClientTestPeer::Downloads(m_client).empty());
  EXPECT_EQ(Remote(0, 0).m_afterNext, nullptr);
}

TEST_F(DownloadTest, StreamOfAnotherRatePlaysAtItsPitchAndLength) {
  PlaceStored("bob", 0, MakeGuid(0x44), Tone(44100, 44100, 1000));
  Play(60000, 256);
  int last = -1;
  for (int i = 0; i < static_cast<int>(m_left.size()); ++i)
    if (m_left[static_cast<size_t>(i)] != 0.0f) last = i;
  // One second of source at 44100 Hz is one second at 48000 Hz, to within a block.
  EXPECT_GE(last, 48000 - 512);
  EXPECT_LT(last, 48000);
  EXPECT_NE(m_left[0], 0.0f);
  const std::vector<float> middle(m_left.begin() + 10000, m_left.begin() + 40000);
  EXPECT_EQ(ac::DominantFrequency(middle, 48000, 800, 1200), 1000);
  EXPECT_EQ(m_left, m_right) << "a mono stream on both sides";
}

// The same interval mixed stretch by stretch straight from the complete file.
std::vector<float> Reference(const std::string& path, int stretches, int frames) {
  std::unique_ptr<engine::IntervalPlayback> p(
      engine::IntervalPlayback::Open(net::ChannelGuid(), engine::LoadIntervalStream(path, 1 << 24), ""));
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)), all;
  for (int s = 0; s < stretches; ++s) {
    std::fill(left.begin(), left.end(), 0.0f);
    float* out[2] = {left.data(), right.data()};
    p->MixRemoteChannel(false, 1.0f, 0.0f, out, frames, 48000, 2, 0, 1.0, 0);
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

// The longest interval a server may set: streams many times the decoding
// ring play whole and exactly as mixed straight from their files, at the
// device's rate and at another, in device blocks wider than the ring's
// window. Panned apart, each side of the mix is one of them.
TEST_F(DownloadTest, StreamsOfManyRingsPlayWholeInTheLongestInterval) {
  Deliver(net::ServerConfigChange::Build(net::kMinBpm, net::kMaxBpi));
  AddRemoteChannel("bob", 1);
  const int seconds = 8, rates[2] = {48000, 44100};
  const int block = 3 * engine::PlaybackDecoder::kWindowFrames + 7;
  std::string files[2];
  for (int c = 0; c < 2; ++c) {
    const std::vector<unsigned char> stream = Tone(rates[c], rates[c] * seconds, 500 + 200 * c);
    ASSERT_GT(rates[c] * seconds, 10 * engine::PlaybackDecoder::kRingFrames);
    files[c] = m_dir.File("full" + std::to_string(c) + ".ogg");
    ASSERT_TRUE(WriteBytes(files[c], stream));
    const net::ChannelGuid guid = MakeGuid(static_cast<unsigned char>(0x70 + c));
    BeginDownload(guid, net::kFormatOggVorbis, c);
    for (size_t at = 0; at < stream.size(); at += 4000)
      Piece(guid, stream, at, std::min<size_t>(4000, stream.size() - at), at + 4000 >= stream.size());
    m_client.SetRemoteChannelInfo(0, c, false, false, false, 0, true, c ? 1.0f : -1.0f, false, false, false, false);
  }
  const int frames = (seconds * 48000 / block - 1) * block;
  Play(frames, block);
  int bpm = 0, bpi = 0;
  m_client.GetActiveTempo(&bpm, &bpi);
  EXPECT_EQ(bpm, net::kMinBpm);
  EXPECT_EQ(bpi, net::kMaxBpi);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(rates[c]);
    const std::vector<float> reference = Reference(files[c], frames / block, block);
    const std::vector<float>& heard = c ? m_right : m_left;
    ASSERT_EQ(heard.size(), reference.size());
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], reference[i]) << "sample " << i;
    const std::vector<float> last(heard.end() - 48000, heard.end());
    EXPECT_EQ(ac::DominantFrequency(last, 48000, 300, 1000), 500 + 200 * c) << "heard to its end";
  }
  for (const engine::RemoteChannelSummary& channel : m_client.GetRemoteChannelSummaries())
    EXPECT_EQ(channel.underruns, 0);
}

TEST_F(DownloadTest, UnderrunLosesOneStretchAndTheRestStaysAligned) {
  const std::vector<unsigned char> stream = Tone(48000, 480000, 300);
  const net::ChannelGuid guid = MakeGuid(0x55);
  const std::string full = m_dir.File("full.ogg");
  ASSERT_TRUE(WriteBytes(full, stream));
  const size_t head = 6000;
  m_client.m_downloadPrebuffer = 4096;
  BeginDownload(guid);
  Piece(guid, stream, 0, head, false);
  ASSERT_TRUE(Remote(0, 0).m_next);

  int underrun = -1;
  for (int s = 0; s < 2000 && underrun < 0; ++s) {
    Play(256, 256);
    if (Remote(0, 0).m_playing->m_skip > 0) underrun = s;
  }
  ASSERT_GT(underrun, 0) << "the part that had arrived ran out";
  for (size_t at = head; at < stream.size(); at += 8192)
    Piece(guid, stream, at, std::min<size_t>(8192, stream.size() - at), at + 8192 >= stream.size());
  Play(256 * 40, 256);

  const std::vector<float> reference = Reference(full, underrun + 41, 256);
  const size_t cut = static_cast<size_t>(underrun) * 256;
  for (size_t i = 0; i < m_left.size(); ++i) {
    if (i >= cut && i < cut + 256)
      ASSERT_EQ(m_left[i], 0.0f) << "the lost stretch is silent";
    else
      ASSERT_EQ(m_left[i], reference[i]) << "sample " << i;
  }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// A stall far longer than one stretch, longer than any buffer ahead: every
// stretch of it is lost, and the first one after it plays exactly what the
// interval clock says.
TEST_F(DownloadTest, ALongStallLosesExactlyItsStretchesAndTheRestStaysAligned) {
  const std::vector<unsigned char> stream = Tone(48000, 480000, 300);
  const std::string full = m_dir.File("full.ogg");
  ASSERT_TRUE(WriteBytes(full, stream));
  m_client.m_downloadPrebuffer = 4096;
  const net::ChannelGuid guid = MakeGuid(0x56);
  BeginDownload(guid);
  const size_t head = 6000;  // under a second of the tone
  Piece(guid, stream, 0, head, false);
  const int stalledBlocks = 3 * 48000 / 256;
  Play(256 * stalledBlocks, 256);
  ASSERT_GT(Remote(0, 0).m_playing->m_skip, 0) << "the stall is still on";
  for (size_t at = head; at < stream.size(); at += 16000)
    Piece(guid, stream, at, std::min<size_t>(16000, stream.size() - at), at + 16000 >= stream.size());
  const size_t resumed = m_left.size();
  Play(256 * 40, 256);

  // The tone never holds a whole block of zeros: the first one is the stall.
  size_t cut = 0;
  while (cut < resumed && std::any_of(m_left.begin() + cut, m_left.begin() + cut + 256, [](float v) { return v != 0; }))
    cut += 256;
  ASSERT_GT(cut, 0u);
  ASSERT_LT(cut, 48000u);
  const std::vector<float> reference = Reference(full, stalledBlocks + 40, 256);
  for (size_t i = 0; i < m_left.size(); ++i)
    ASSERT_EQ(m_left[i], i >= cut && i < resumed ? 0.0f : reference[i]) << "sample " << i;
  EXPECT_NE(m_left.back(), 0.0f) << "playing again";
}

// A channel's intervals repeat their headers: the second stream's are not
// parsed again, one with other headers (another bitrate) is, and each plays
// exactly what its own stream holds.
TEST_F(DownloadTest, RepeatedHeadersAreParsedOncePerChannel) {
  Deliver(net::ServerConfigChange::Build(240, 4));  // one-second intervals from the first boundary on
  const struct {
    unsigned char guid;
    int kbps;
    double hz;
    int parsed;  // header sets parsed on the channel once it is queued
  } intervals[] = {{0x61, 64, 300, 1}, {0x62, 64, 500, 1}, {0x63, 128, 700, 2}, {0x64, 128, 300, 2}};
  for (size_t k = 0; k < std::size(intervals); ++k) {
    const auto& c = intervals[k];
    const std::vector<unsigned char> stream = EncodeStream(48000, 1, 48000, [&](int, int i) {
      return 0.5f * static_cast<float>(std::sin(2 * M_PI * c.hz * i / 48000));
    }, c.kbps);
    PlaceStored("bob", 0, MakeGuid(c.guid), stream);
    IntervalClientTestPeer::Decoding(m_client).WaitIdle();
    ASSERT_TRUE(Remote(0, 0).m_setupCache);
    EXPECT_EQ(Remote(0, 0).m_setupCache->Parses(), c.parsed) << "interval " << k;
    Play(48000, 250);  // heard from the boundary at the first of these blocks
  }
  for (size_t k = 0; k < std::size(intervals); ++k) {
    const std::vector<float> reference = Reference(IntervalPath(MakeGuid(intervals[k].guid)), 192, 250);
    const std::vector<float> heard(m_left.begin() + 48000 * k, m_left.begin() + 48000 * (k + 1));
    EXPECT_EQ(heard, reference) << "interval " << k;
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.4f) << "interval " << k << " is heard";
  }
}

}  // namespace
}  // namespace enginetest
