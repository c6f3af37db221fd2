#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "codec/oggstreams.h"
#include "codec/vorbisdecoder.h"
#include "codec/vorbisencoder.h"
#include "codec/vorbissetupcache.h"

using codec::VorbisSetupCache;
using codec::VorbisStreamDecoder;
using oggstreams::Bytes;
using oggstreams::DecodeInPieces;
namespace ac = audiocheck;

namespace {

// A tone with a little deterministic noise, so that no two intervals encode alike.
std::vector<float> Signal(int frames, int rate, double hz, unsigned seed) {
  std::vector<float> s = ac::Sine(frames, rate, hz, 0.4f);
  for (float& v : s) {
    seed = seed * 1103515245u + 12345u;
    v += static_cast<float>(static_cast<int>(seed >> 16 & 0x7fff) - 0x4000) / 0x4000 * 0.05f;
  }
  return s;
}

// Intervals of one channel as the engine uploads them: one encoder, restarted
// at every boundary, so each stream has the next serial and the same headers.
std::vector<Bytes> Intervals(int rate, int channels, int kbps, const std::vector<int>& frames) {
  codec::VorbisStreamEncoder e(rate, channels, kbps, 500);
  EXPECT_EQ(e.SetupError(), 0);
  std::vector<Bytes> out;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i > 0) e.Restart();
    const std::vector<float> left = Signal(frames[i], rate, 220.0 * (i + 1), static_cast<unsigned>(i)),
                             right = Signal(frames[i], rate, 330.0 * (i + 1), static_cast<unsigned>(i + 99));
    oggstreams::EncodeAll(e, left, right);
    e.Finish();
    out.push_back(oggstreams::TakeAll(e));
  }
  return out;
}

std::vector<float> Reference(const Bytes& stream) {
  VorbisStreamDecoder plain;
  return DecodeInPieces(stream, 128, plain);
}

// The first codebook of a setup packet made to overfill its code tree: the
// header still parses, but libvorbis cannot build the decoding tables.
void OverfillFirstCodebook(Bytes& setup) {
  oggpack_buffer in;
  oggpack_readinit(&in, setup.data(), static_cast<int>(setup.size()));
  oggpack_adv(&in, 7 * 8 + 8);   // packet type, "vorbis", codebook count
  oggpack_adv(&in, 24 + 16);     // sync pattern, dimensions
  const long entries = oggpack_read(&in, 24);
  ASSERT_EQ(oggpack_read(&in, 1), 0) << "an ordered first codebook";
  const bool sparse = oggpack_read(&in, 1) == 1;
  std::vector<long> zeroBits;  // bit positions of the 5-bit length fields
  for (long i = 0; i < entries; ++i) {
    if (sparse && oggpack_read(&in, 1) == 0) continue;
    zeroBits.push_back(oggpack_bits(&in));
    oggpack_adv(&in, 5);
  }
  ASSERT_GT(zeroBits.size(), 2u);
  // Every length 1: more than two one-bit codes cannot exist.
  for (long at : zeroBits)
    for (long b = at; b < at + 5; ++b) setup[static_cast<size_t>(b / 8)] &= static_cast<unsigned char>(~(1u << (b % 8)));
}

}  // namespace

// Decoders that share a cache must hear exactly what plain decoders hear,
// however their lives overlap: one after the other, the next primed while
// the current one plays (the engine's way), or all alive together. A decoder
// hands its synthesis on as soon as its stream has ended, alive or not.
TEST(VorbisSetupCache, SameSettingsDecodeSampleForSampleWithOneParse) {
  const std::vector<Bytes> streams = Intervals(48000, 1, 64, {96000, 4800, 30011, 192000, 1000, 48000});
  struct Case {
    const char* name;
    size_t alive;  // decoders kept alive at once
  };
  const int n = static_cast<int>(streams.size());
  const Case cases[] = {{"one after the other", 1}, {"next primed while one plays", 2},
                        {"all alive together", streams.size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = std::make_shared<VorbisSetupCache>();
    std::vector<std::unique_ptr<VorbisStreamDecoder>> live;
    for (size_t i = 0; i < streams.size(); ++i) {
      live.push_back(std::make_unique<VorbisStreamDecoder>(cache));
      const std::vector<float> got = DecodeInPieces(streams[i], 128, *live.back());
      EXPECT_EQ(live.back()->Channels(), 1);
      EXPECT_EQ(live.back()->Rate(), 48000);
      EXPECT_FALSE(live.back()->HoldsSynthesis()) << "stream " << i << " has ended";
      EXPECT_TRUE(got == Reference(streams[i])) << "stream " << i << ": " << got.size() << " samples";
      if (live.size() >= c.alive) live.erase(live.begin());
    }
    EXPECT_EQ(cache->Parses(), 1);
    EXPECT_EQ(cache->Restarts(), n - 1);
  }
}

// A stream that begins while the one before it still decodes shares only
// the headers; the one before goes on undisturbed.
TEST(VorbisSetupCache, AStreamBegunBeforeThePreviousEndedSharesOnlyTheHeaders) {
  const std::vector<Bytes> streams = Intervals(48000, 1, 64, {96000, 48000});
  auto cache = std::make_shared<VorbisSetupCache>();
  VorbisStreamDecoder first(cache), second(cache);
  std::vector<float> got[2];
  auto feed = [&](VorbisStreamDecoder& d, const Bytes& bytes, size_t from, size_t to, std::vector<float>& out) {
    for (size_t at = from; at < to; at += 128) {
      d.Feed(bytes.data() + at, static_cast<int>(std::min<size_t>(128, to - at)));
      out.insert(out.end(), d.Samples(), d.Samples() + d.SampleCount());
      d.ConsumeSamples(d.SampleCount());
    }
  };
  const size_t half = streams[0].size() / 2;
  feed(first, streams[0], 0, half, got[0]);
  EXPECT_TRUE(first.HoldsSynthesis());
  feed(second, streams[1], 0, streams[1].size(), got[1]);
  feed(first, streams[0], half, streams[0].size(), got[0]);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(got[i] == Reference(streams[i])) << "stream " << i;
  EXPECT_EQ(cache->Parses(), 1);
  EXPECT_EQ(cache->Restarts(), 0);
}

// Channels share their header sets through a library: a channel whose
// streams repeat another channel's headers parses none of its own.
TEST(VorbisSetupCache, ChannelsWithTheSameHeadersShareOneParse) {
  const std::vector<Bytes> streams = Intervals(48000, 1, 64, {48000, 24000});
  auto library = std::make_shared<codec::VorbisHeaderLibrary>();
  auto first = std::make_shared<VorbisSetupCache>(library), second = std::make_shared<VorbisSetupCache>(library);
  for (const auto& cache : {first, second}) {
    for (const Bytes& stream : streams) {
      VorbisStreamDecoder d(cache);
      EXPECT_TRUE(DecodeInPieces(stream, 128, d) == Reference(stream));
    }
  }
  EXPECT_EQ(first->Parses(), 1);
  EXPECT_EQ(second->Parses(), 0);
  EXPECT_EQ(second->Current(), first->Current());
}

TEST(VorbisSetupCache, ChainedStreamsInOneDecoderReuseItsOwnSetup) {
  const std::vector<Bytes> streams = Intervals(44100, 2, 128, {44100, 2000, 30000});
  Bytes chained;
  for (const Bytes& s : streams) chained.insert(chained.end(), s.begin(), s.end());
  auto cache = std::make_shared<VorbisSetupCache>();
  VorbisStreamDecoder cached(cache);
  const std::vector<float> got = DecodeInPieces(chained, 100, cached);
  EXPECT_TRUE(got == Reference(chained));
  EXPECT_EQ(got.size(), 2u * (44100 + 2000 + 30000));
  EXPECT_EQ(cache->Parses(), 1);
  EXPECT_EQ(cache->Restarts(), 2);
}

// Any change in any of the three packets, the comment included, is a new
// header set: parsed anew, decoded right, and the set later streams meet.
TEST(VorbisSetupCache, ChangedHeaderSetIsParsedAnewAndDecodesRight) {
  const std::vector<float> tone = Signal(24000, 48000, 440, 1), tone44 = Signal(22050, 44100, 440, 2);
  const Bytes a = oggstreams::EncodeStream(48000, 1, 64, 1, tone, tone);
  const Bytes tagged = oggstreams::Rewrite(a, [](std::vector<oggstreams::Packet>& p) {
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "take two");
    ogg_packet op;
    vorbis_commentheader_out(&vc, &op);
    p[1].bytes.assign(op.packet, op.packet + op.bytes);
    ogg_packet_clear(&op);
    vorbis_comment_clear(&vc);
  });
  struct Step {
    const char* name;
    Bytes stream;
    int channels, rate, parses;
  };
  const Step steps[] = {
      {"64 kbps mono", a, 1, 48000, 1},
      {"the same again", oggstreams::EncodeStream(48000, 1, 64, 2, tone, tone), 1, 48000, 1},
      {"96 kbps mono", oggstreams::EncodeStream(48000, 1, 96, 3, tone, tone), 1, 48000, 2},
      {"96 kbps mono again", oggstreams::EncodeStream(48000, 1, 96, 4, tone, tone), 1, 48000, 2},
      {"128 kbps stereo", oggstreams::EncodeStream(48000, 2, 128, 5, tone, tone), 2, 48000, 3},
      {"44.1 kHz mono", oggstreams::EncodeStream(44100, 1, 64, 6, tone44, tone44), 1, 44100, 4},
      {"64 kbps mono once more", a, 1, 48000, 5},
      {"only the comment differs", tagged, 1, 48000, 6},
      {"the tagged stream again", tagged, 1, 48000, 6},
  };
  auto cache = std::make_shared<VorbisSetupCache>();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    VorbisStreamDecoder d(cache);
    const std::vector<float> got = DecodeInPieces(s.stream, 128, d);
    EXPECT_EQ(d.Channels(), s.channels);
    EXPECT_EQ(d.Rate(), s.rate);
    EXPECT_FALSE(got.empty());
    EXPECT_TRUE(got == Reference(s.stream));
    EXPECT_EQ(cache->Parses(), s.parses);
  }
}

TEST(VorbisSetupCache, DecoderOnTheReplacedSetKeepsDecoding) {
  const std::vector<float> tone = Signal(96000, 48000, 440, 3);
  const Bytes a = oggstreams::EncodeStream(48000, 1, 64, 1, tone, tone);
  const Bytes b = oggstreams::EncodeStream(48000, 2, 128, 2, tone, tone);
  const Bytes firstHalf(a.begin(), a.begin() + static_cast<long>(a.size() / 2)),
      secondHalf(a.begin() + static_cast<long>(a.size() / 2), a.end());
  auto cache = std::make_shared<VorbisSetupCache>();
  // A finished decoder leaves its synthesis of the old set as the spare too.
  { VorbisStreamDecoder warm(cache); DecodeInPieces(a, 128, warm); }
  auto old = std::make_unique<VorbisStreamDecoder>(cache);
  DecodeInPieces(firstHalf, 128, *old);
  {
    VorbisStreamDecoder other(cache);
    EXPECT_TRUE(DecodeInPieces(b, 128, other) == Reference(b));
  }
  EXPECT_EQ(cache->Parses(), 2);
  EXPECT_TRUE(DecodeInPieces(secondHalf, 128, *old) == Reference(a));
  EXPECT_EQ(old->Channels(), 1);
  old.reset();  // its set is no longer the cached one: nothing of it is kept
  VorbisStreamDecoder next(cache);
  EXPECT_TRUE(DecodeInPieces(b, 128, next) == Reference(b));
  EXPECT_EQ(cache->Parses(), 2);
}

// Damaged headers are never taken for the cached ones and a set libvorbis
// refused is never handed on: each damaged stream decodes as a plain decoder
// decodes it (twice, so that a second meeting cannot reuse it), and the
// undamaged stream afterwards still plays right.
TEST(VorbisSetupCache, DamagedHeadersNeitherCrashNorGetReused) {
  const std::vector<float> tone = Signal(24000, 48000, 440, 4);
  const Bytes a = oggstreams::EncodeStream(48000, 1, 64, 1, tone, tone);
  const Bytes whole2 = oggstreams::EncodeStream(48000, 1, 64, 2, tone, tone);
  using Edit = std::function<void(std::vector<oggstreams::Packet>&)>;
  struct Case {
    const char* name;
    Bytes stream;
    bool plays;    // whether a plain decoder gets samples from it
    int parses;    // the cache's count after everything
  };
  auto edited = [&](const Edit& edit) { return oggstreams::Rewrite(a, edit); };
  Bytes cutInSetup(a.begin(), a.begin() + 200);
  cutInSetup.insert(cutInSetup.end(), whole2.begin(), whole2.end());
  const Case cases[] = {
      {"setup cut in half", edited([](auto& p) { p[2].bytes.resize(p[2].bytes.size() / 2); }), false, 1},
      {"setup without its last byte", edited([](auto& p) { p[2].bytes.pop_back(); }), false, 1},
      {"a codebook that overfills its tree", edited([](auto& p) { OverfillFirstCodebook(p[2].bytes); }), false, 3},
      {"identification cut short", edited([](auto& p) { p[0].bytes.resize(20); }), false, 1},
      {"comment packet missing", edited([](auto& p) { p.erase(p.begin() + 1); }), false, 1},
      {"bytes end inside the setup page, a whole stream follows", cutInSetup, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = std::make_shared<VorbisSetupCache>();
    const std::vector<float> expectA = Reference(a);
    { VorbisStreamDecoder d(cache); ASSERT_TRUE(DecodeInPieces(a, 128, d) == expectA); }
    const std::vector<float> plain = Reference(c.stream);
    EXPECT_EQ(!plain.empty(), c.plays);
    for (int meeting = 0; meeting < 2; ++meeting) {
      VorbisStreamDecoder d(cache);
      EXPECT_TRUE(DecodeInPieces(c.stream, 128, d) == plain) << "meeting " << meeting;
    }
    VorbisStreamDecoder after(cache);
    EXPECT_TRUE(DecodeInPieces(a, 128, after) == expectA);
    EXPECT_EQ(cache->Parses(), c.parses);
  }
}
