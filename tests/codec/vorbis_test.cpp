#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "codec/oggstreams.h"
#include "codec/vorbisdecoder.h"
#include "codec/vorbisencoder.h"

using codec::VorbisStreamDecoder;
using codec::VorbisStreamEncoder;
namespace ac = audiocheck;
using oggstreams::DecodeInPieces;
using oggstreams::EncodeAll;
using oggstreams::TakeAll;

namespace {

// Starts at sample c and steps by the channel count: with 2 channels and c = 1 it takes samples 1,
// 3, 5 and so on. channels must be above zero, or the loop would not advance.
std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int c) {
  std::vector<float> out;
  for (size_t i = static_cast<size_t>(c); i < interleaved.size(); i += static_cast<size_t>(channels))
    out.push_back(interleaved[i]);
  return out;
}

// An Ogg page header keeps its serial number in bytes 14 to 17, lowest byte first, so d3 04 00 00
// reads as 1235. The page must hold at least 18 bytes. The top byte is made unsigned before the
// shift because a value of 128 or more would not fit a signed int.
unsigned PageSerial(const std::vector<unsigned char>& page) {
  return page[14] | page[15] << 8 | page[16] << 16 | static_cast<unsigned>(page[17]) << 24;
}

}  // namespace

TEST(BitrateToQuality, FollowsTheBitrateTable) {
  struct Case {
    int kbps, channels;
    float quality;
    int halfRate;
  };
  // The expected quality does not simply rise with the bitrate: 74 kbps mono gives 0.111111 but 75
  // gives 0.1. It stays within -0.1 and 1.0, so 240 and 1000 kbps mono share the top value. The
  // pair 32 and 33 pins the edge where mono stops using half rate.
  const Case cases[] = {
      {64, 1, 0.0f, 0},   {32, 1, 0.0f, 1},  {33, 1, -0.1f, 0},  {74, 1, 0.111111f, 0}, {75, 1, 0.1f, 0},
      {128, 1, 0.65f, 0}, {128, 2, 0.15f, 0}, {256, 2, 0.8f, 0}, {240, 1, 1.0f, 0},     {1000, 1, 1.0f, 0},
      {16, 1, -0.1f, 1},  {51, 2, -0.008333333f, 1},  {40, 1, -0.1f, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a call that leaves halfRate unwritten fails the comparison below.
    int halfRate = -1;
    EXPECT_NEAR(codec::BitrateToQuality(c.kbps, c.channels, &halfRate), c.quality, 1e-6)
        << c.kbps << " kbps, " << c.channels << " channels";
    EXPECT_EQ(halfRate, c.halfRate) << c.kbps << " kbps, " << c.channels << " channels";
  }
}

// Streams from our encoder must play in decoders that nobody here wrote.
TEST(VorbisStreamEncoder, OggdecDecodesRateChannelsLengthAndPitch) {
  struct Case {
    int rate, channels, kbps, expectRate;
  };
  // The middle case has half rate on, so 48000 Hz goes in and the file must declare 24000 Hz.
  const Case cases[] = {{48000, 1, 64, 48000}, {48000, 1, 32, 24000}, {44100, 2, 128, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kbps) + " kbps, " + std::to_string(c.channels) + " ch, " + std::to_string(c.rate));
    ac::ScratchDir dir;
    // One second per channel, as the frame count equals the rate. The two pitches differ so that
    // swapped or mixed channels show up.
    const std::vector<float> left = ac::Sine(c.rate, c.rate, 440), right = ac::Sine(c.rate, c.rate, 660);
    VorbisStreamEncoder e(c.rate, c.channels, c.kbps, 77);
    ASSERT_EQ(e.SetupError(), 0);
    EncodeAll(e, left, right);
    e.Finish();
    const std::vector<unsigned char> ogg = TakeAll(e);
    ASSERT_TRUE(ac::WriteFile(dir.File("in.ogg"), ogg.data(), ogg.size()));
    std::string log;
    const ac::Wav wav = ac::OggdecToWav(dir.File("in.ogg"), &log);
    ASSERT_TRUE(wav.ok) << log;
    EXPECT_EQ(wav.channels, c.channels);
    EXPECT_EQ(wav.rate, c.expectRate);
    ASSERT_EQ(wav.samples[0].size(), static_cast<size_t>(c.expectRate));  // one second
    EXPECT_EQ(ac::DominantFrequency(wav.samples[0], wav.rate), 440);
    if (c.channels == 2) {
      EXPECT_EQ(ac::DominantFrequency(wav.samples[1], wav.rate), 660);
    }
  }
}

TEST(VorbisStreamEncoder, RestartChainsAStreamWithTheNextSerial) {
  ac::ScratchDir dir;
  const int rate = 48000, frames = 12000;
  const std::vector<float> tone = ac::Sine(frames, rate, 440);
  VorbisStreamEncoder e(rate, 1, 64, 1234);
  EncodeAll(e, tone, tone);
  e.Finish();
  const std::vector<unsigned char> first = TakeAll(e);

  e.Restart();
  EXPECT_EQ(e.Serial(), 1235);
  // Copied without consuming, so the headers are still there for the later TakeAll and the second
  // stream is complete when it is appended to the first.
  const std::vector<unsigned char> headers(e.Output(), e.Output() + e.OutputAvailable());
  // 27 bytes is the fixed part of an Ogg page header. The check must stop the test here, since the
  // magic and the serial are read from those bytes next.
  ASSERT_GT(headers.size(), 27u);
  EXPECT_EQ(std::memcmp(headers.data(), "OggS", 4), 0);
  EXPECT_EQ(PageSerial(headers), 1235u);
  {
    // Only the header packets are waiting: they set the decoder up but carry no audio.
    VorbisStreamDecoder d;
    d.Feed(headers.data(), static_cast<int>(headers.size()));
    EXPECT_EQ(d.Channels(), 1);
    EXPECT_EQ(d.SampleCount(), 0);
  }
  EncodeAll(e, tone, tone);
  e.Finish();
  const std::vector<unsigned char> second = TakeAll(e);
  std::vector<unsigned char> chained = first;
  chained.insert(chained.end(), second.begin(), second.end());
  ASSERT_TRUE(ac::WriteFile(dir.File("chained.ogg"), chained.data(), chained.size()));

  // ogginfo's exit code is not asked: it flags the first audio page's granule
  // position 0, which flushing after every packet produces by design.
  const ac::CommandResult info = ac::Run("ogginfo " + dir.File("chained.ogg"));
  std::vector<std::string> serials;
  // Each match is one logical stream in the report. The increment steps past the match, or the
  // same one would be found again without end.
  for (size_t at = 0; (at = info.output.find("New logical stream (#", at)) != std::string::npos; ++at) {
    const size_t serial = info.output.find("serial: ", at);
    // Skips the 8 characters of the label and takes the 8 hex digits after it; 1234 is 000004d2
    // and 1235 is 000004d3.
    if (serial != std::string::npos) serials.push_back(info.output.substr(serial + 8, 8));
  }
  EXPECT_EQ(serials, (std::vector<std::string>{"000004d2", "000004d3"})) << info.output;
  for (const char* seen : {"Logical stream 1 ended", "Logical stream 2 ended"})
    EXPECT_NE(info.output.find(seen), std::string::npos) << seen << "\n" << info.output;
  EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find("ERROR"), std::string::npos) << info.output;

  // Through a pipe, because oggdec skips the first link of a seekable chained file.
  const ac::CommandResult raw =
      ac::Run("cat " + dir.File("chained.ogg") + " | oggdec -Q -R -o " + dir.File("out.raw") + " -");
  ASSERT_EQ(raw.exitCode, 0) << raw.output;
  // Two streams of 12000 mono frames at 2 bytes each make 48000 bytes; raw output has no header to
  // add to that.
  EXPECT_EQ(ac::ReadFile(dir.File("out.raw")).size(), 2u * 2 * frames);

  // Our decoder goes on into the second stream and keeps the first one's samples.
  VorbisStreamDecoder one, both;
  const size_t firstCount = DecodeInPieces(first, 128, one).size();
  const std::vector<float> all = DecodeInPieces(chained, 128, both);
  EXPECT_EQ(firstCount, static_cast<size_t>(frames));
  EXPECT_EQ(all.size(), 2u * frames);
}

TEST(VorbisStreamDecoder, FileFromOggencDecodesTheSameInPiecesAsWhole) {
  ac::ScratchDir dir;
  ac::CommandResult r = ac::Run("sox -n -r 44100 -c 2 -b 16 -e signed " + dir.File("in.wav") +
                                " synth 1 sine 440 sine 660 gain -6");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = ac::Run("oggenc -Q -q 3 -o " + dir.File("in.ogg") + " " + dir.File("in.wav"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<unsigned char> ogg = ac::ReadFile(dir.File("in.ogg"));
  ASSERT_FALSE(ogg.empty());

  VorbisStreamDecoder whole, pieces;
  // The piece size equals the file size, so this decoder gets everything at once, while the next
  // one gets 128 bytes at a time. The results are compared for exact equality, with no tolerance.
  const std::vector<float> a = DecodeInPieces(ogg, ogg.size(), whole);
  const std::vector<float> b = DecodeInPieces(ogg, 128, pieces);
  EXPECT_EQ(pieces.Channels(), 2);
  EXPECT_EQ(pieces.Rate(), 44100);
  ASSERT_EQ(a.size(), 2u * 44100);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(ac::DominantFrequency(Channel(b, 2, 0), 44100), 440);
  EXPECT_EQ(ac::DominantFrequency(Channel(b, 2, 1), 44100), 660);

  // A committed count of 0 decodes nothing new.
  pieces.FeedBuffer(128);
  pieces.FeedCommit(0);
  // The decoder still holds the samples DecodeInPieces returned, and SampleCount counts floats
  // rather than frames: 88200 here.
  EXPECT_EQ(pieces.SampleCount(), static_cast<int>(b.size()));
}

TEST(VorbisStreamDecoder, SkipsBytesThatAreNotPagesAndReportsNothingBeforeHeaders) {
  VorbisStreamEncoder e(48000, 1, 64, 9);
  const std::vector<float> tone = ac::Sine(4800, 48000, 440);
  EncodeAll(e, tone, tone);
  e.Finish();
  const std::vector<unsigned char> ogg = TakeAll(e);

  std::vector<unsigned char> noisy(3000);
  // A fixed formula gives the same junk on every run; i = 1 gives 989, which is cut to 221.
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<unsigned char>(i * 7919 >> 3);
  VorbisStreamDecoder d;
  DecodeInPieces(noisy, 128, d);
  EXPECT_EQ(d.Channels(), 0);
  EXPECT_EQ(d.Rate(), 0);
  EXPECT_EQ(d.SampleCount(), 0);

  VorbisStreamDecoder clean;
  const std::vector<float> expected = DecodeInPieces(ogg, 128, clean);
  // The stream starts at byte 3000, which is 56 bytes into a 128-byte piece, so junk and the first
  // page arrive together.
  noisy.insert(noisy.end(), ogg.begin(), ogg.end());
  VorbisStreamDecoder after;
  EXPECT_TRUE(DecodeInPieces(noisy, 128, after) == expected);
  EXPECT_EQ(expected.size(), 4800u);
}

TEST(VorbisStreamEncoder, OneFrameAtHalfRateNeitherAddsNorEnds) {
  ac::ScratchDir dir;
  VorbisStreamEncoder e(48000, 1, 32, 5);
  ASSERT_EQ(e.HalfRate(), 1);
  // The header bytes may already be waiting, so the lone frame is judged by the change in this
  // count and not by zero.
  const int before = e.OutputAvailable();
  const float one = 0.25f;
  const float* ch[1] = {&one};
  e.Encode(ch, 1);
  EXPECT_EQ(e.OutputAvailable(), before);

  // 24000 frames at half rate become the 12000 expected below. Had the lone frame ended the
  // stream, this tone would be missing from the file.
  const std::vector<float> tone = ac::Sine(24000, 48000, 440);
  EncodeAll(e, tone, tone);
  e.Finish();
  const std::vector<unsigned char> ogg = TakeAll(e);
  ASSERT_TRUE(ac::WriteFile(dir.File("in.ogg"), ogg.data(), ogg.size()));
  std::string log;
  const ac::Wav wav = ac::OggdecToWav(dir.File("in.ogg"), &log);
  ASSERT_TRUE(wav.ok) << log;
  // The stream went on after the lone frame and holds exactly the later audio.
  EXPECT_EQ(wav.samples[0].size(), 12000u);
}

// The library keeps a copy of what it was handed at once on the stack: two
// minutes in one call is 23 MB, more than any thread's stack (8 MB here,
// 1 MB on Windows).
TEST(VorbisStreamEncoder, TwoMinutesHandedAtOnceAreEncodedWhole) {
  constexpr int kRate = 48000, kFrames = kRate * 120;
  const std::vector<float> tone = ac::Sine(kFrames, kRate, 440);
  VorbisStreamEncoder e(kRate, 1, 64, 9);
  ASSERT_EQ(e.SetupError(), 0);
  const float* ch[1] = {tone.data()};
  e.Encode(ch, kFrames);
  e.Finish();
  VorbisStreamDecoder d;
  const std::vector<float> decoded = DecodeInPieces(TakeAll(e), 65536, d);
  ASSERT_EQ(decoded.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(ac::DominantFrequency(std::vector<float>(decoded.end() - kRate, decoded.end()), kRate), 440);
}

TEST(VorbisStreamEncoder, FailedSetupNeverProducesBytes) {
  VorbisStreamEncoder e(1000000, 1, 64, 40);
  EXPECT_NE(e.SetupError(), 0);
  EXPECT_EQ(e.OutputAvailable(), 0);
  const std::vector<float> tone = ac::Sine(4096, 48000, 440);
  EncodeAll(e, tone, tone);
  e.Finish();
  EXPECT_EQ(e.OutputAvailable(), 0);
  e.Restart();
  EXPECT_EQ(e.OutputAvailable(), 0);
  // Restart raises the serial by one on a working encoder, but after a failed setup it must leave
  // it alone.
  EXPECT_EQ(e.Serial(), 40);
}

// A stream whose identification page is lost restarts the header stage on
// every later page; that must neither decode anything nor leak (the
// sanitizer build's leak checker watches), and a whole stream after it plays.
TEST(VorbisStreamDecoder, StreamWithoutItsFirstPageYieldsNothingAndRecovers) {
  const std::vector<float> tone = ac::Sine(4800, 48000, 440);
  VorbisStreamEncoder broken(48000, 1, 64, 1), whole(48000, 1, 64, 2);
  EncodeAll(broken, tone, tone);
  broken.Finish();
  EncodeAll(whole, tone, tone);
  whole.Finish();
  const std::vector<unsigned char> a = TakeAll(broken), b = TakeAll(whole);
  // A page is 27 fixed bytes, a table with one length byte per segment, and the segments
  // themselves; byte 26 holds the segment count. One segment of 30 bytes gives 27 + 1 + 30 = 58.
  size_t firstPage = 27 + a[26];
  for (int i = 0; i < a[26]; ++i) firstPage += a[27 + static_cast<size_t>(i)];
  std::vector<unsigned char> bytes(a.begin() + static_cast<long>(firstPage), a.end());

  VorbisStreamDecoder d;
  DecodeInPieces(bytes, 128, d);
  EXPECT_EQ(d.Channels(), 0);
  EXPECT_EQ(d.SampleCount(), 0);

  VorbisStreamDecoder reference;
  const std::vector<float> expected = DecodeInPieces(b, 128, reference);
  // The same decoder is reused on purpose: equality shows that nothing from the broken stream is
  // left in its state or its samples.
  EXPECT_TRUE(DecodeInPieces(b, 128, d) == expected);
}

// A frame sink may take any part of what the synthesis offers; what it leaves
// must follow in the sample buffer, so that sink and buffer together give
// exactly the plain decode, in order.
TEST(VorbisStreamDecoder, FramesASinkLeavesFollowInTheBufferInOrder) {
  std::vector<float> left(200000), right(200000);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = 0.4f * std::sin(static_cast<float>(i) * 0.031f);
    right[i] = 0.3f * std::sin(static_cast<float>(i) * 0.017f);
  }
  const oggstreams::Bytes bytes = oggstreams::EncodeStream(44100, 2, 96, 7, left, right);
  VorbisStreamDecoder plain;
  const std::vector<float> reference = DecodeInPieces(bytes, bytes.size(), plain);
  ASSERT_GT(reference.size(), 350000u);

  struct Sink {
    int policy = 0;  // 0 takes all, 1 nothing, 2 half of each offer, 3 all but one frame
    int offers = 0;
    std::vector<float> out;
    static int Take(void* user, const float* const* planes, int frames) {
      auto* self = static_cast<Sink*>(user);
      ++self->offers;
      const int n = self->policy == 0 ? frames : self->policy == 1 ? 0 : self->policy == 2 ? frames / 2 : frames - 1;
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) self->out.push_back(planes[c][i]);
      return n;
    }
  };
  for (int policy = 0; policy < 4; ++policy) {
    SCOPED_TRACE(policy);
    Sink sink;
    sink.policy = policy;
    VorbisStreamDecoder d;
    d.SetFrameSink(&Sink::Take, &sink);
    for (size_t at = 0; at < bytes.size(); at += 300) {
      d.Feed(bytes.data() + at, static_cast<int>(std::min<size_t>(300, bytes.size() - at)));
      // Not drained after every piece, so that offers also meet a buffer
      // that still holds frames.
      if ((at / 300) % 3 != 2) {
        sink.out.insert(sink.out.end(), d.Samples(), d.Samples() + d.SampleCount());
        d.ConsumeSamples(d.SampleCount());
      }
    }
    // A sink that left frames is full: the decoder holds the rest back
    // until it is asked again.
    do {
      sink.out.insert(sink.out.end(), d.Samples(), d.Samples() + d.SampleCount());
      d.ConsumeSamples(d.SampleCount());
    } while (d.Resume());
    EXPECT_FALSE(d.Waiting());
    EXPECT_GT(sink.offers, 10);
    ASSERT_EQ(sink.out.size(), reference.size());
    EXPECT_TRUE(sink.out == reference);
  }
  // The whole stream fed at once to a sink that takes nothing: the decoder
  // holds one packet's frames (at most a long block's), not the stream's.
  Sink full;
  full.policy = 1;
  VorbisStreamDecoder d;
  d.SetFrameSink(&Sink::Take, &full);
  d.Feed(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_TRUE(d.Waiting());
  std::vector<float> out;
  int most = 0, asked = 0;
  do {
    most = std::max(most, d.SampleCount());
    out.insert(out.end(), d.Samples(), d.Samples() + d.SampleCount());
    d.ConsumeSamples(d.SampleCount());
    ++asked;
  } while (d.Resume());
  EXPECT_LE(most, 2048 * 2);
  EXPECT_GT(asked, 10);
  EXPECT_TRUE(out == reference);
}
