// The upload of local channels as the server sees it: announcements, chunk
// sizes, the end and stop of a stream, bitrate changes, a failed encoder, and
// the copies of uploaded intervals kept on disk.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audiosession.h"
#include "engine/sessionfiles.h"

namespace enginetest {
namespace {

namespace ac = audiocheck;

// A parsed begin message along with its undecoded payload, so that a test can check the parsed
// fields and the exact bytes on the wire.
struct Begin {
  net::ChannelGuid guid;
  uint32_t format = 0;
  int channel = -1;
  int size = 0;
  std::vector<unsigned char> raw;
};
struct Write {
  net::ChannelGuid guid;
  int flags = 0;
  std::vector<unsigned char> data;
};
// One interval message from the client, in the order sent.
struct Sent {
  // Tells which of the two members below was filled in; the other keeps its defaults, so test this
  // before reading either.
  bool isBegin = false;
  Begin begin;
  Write write;
};

// Rebuilds one interval's stream by joining its write messages in the order sent. Writes carrying
// another GUID are skipped, so the list may span several intervals.
std::vector<unsigned char> Concat(const std::vector<Sent>& sent, const net::ChannelGuid& guid) {
  std::vector<unsigned char> bytes;
  for (const Sent& s : sent)
    if (!s.isBegin && s.write.guid == guid) bytes.insert(bytes.end(), s.write.data.begin(), s.write.data.end());
  return bytes;
}

// Reads the serial number from the first Ogg page header, where it sits little-endian in bytes 14
// to 17. A stream shorter than 18 bytes makes at() throw, which fails the test instead of reading
// past the end.
uint32_t PageSerial(const std::vector<unsigned char>& stream) {
  uint32_t serial = 0;
  for (int i = 0; i < 4; ++i) serial |= static_cast<uint32_t>(stream.at(static_cast<size_t>(14 + i))) << (8 * i);
  return serial;
}

class UploadTest : public AudioSession {
 protected:
  void SetUp() override {
    StartClock(120, 1);  // intervals of 24000 samples at 48000 Hz
    m_client.SetLocalChannelInfo(0, "guitar", true, 0, false, 0, true, true);
  }
  // Plays, giving the run entry a turn every few blocks, and returns the
  // interval messages the peer received meanwhile.
  std::vector<Sent> PlayAndCollect(int frames, int block = 512, int rate = 48000) {
    // The last block is cut to what remains: 24000 frames in blocks of 512 are 46 full blocks and
    // one of 448, with a Run after every eighth.
    for (int done = 0, n = 0; done < frames; done += block, ++n) {
      Play(std::min(block, frames - done), block, rate);
      if (n % 8 == 7) m_client.Run();
    }
    m_client.Run();  // the uploads queue behind the fence otherwise
    std::vector<Sent> sent;
    for (MessagePtr& frame : TrafficUntilFence()) {
      Sent s;
      if (frame->GetType() == net::kClientIntervalBegin) {
        net::ClientIntervalBegin b;
        EXPECT_EQ(b.Parse(frame.get()), 0);
        s.isBegin = true;
        s.begin = {b.guid, b.format, b.channelIndex, frame->GetSize(),
                   std::vector<unsigned char>(frame->GetData(), frame->GetData() + frame->GetSize())};
      } else if (frame->GetType() == net::kClientIntervalWrite) {
        net::ClientIntervalWrite w;
        EXPECT_EQ(w.Parse(frame.get()), 0);
        // The payload is copied because the parsed pointer leads into the message, and the
        // messages are gone once this loop is over.
        s.write = {w.guid, w.flags, std::vector<unsigned char>(w.data, w.data + w.dataLength)};
      } else {
        // Other message types are dropped, so the tests can count and index interval traffic
        // alone.
        continue;
      }
      sent.push_back(std::move(s));
    }
    return sent;
  }
};

TEST_F(UploadTest, ShortStreamWaitsForTheEndAndGoesOutWhole) {
  EXPECT_TRUE(PlayAndCollect(24000).empty()) << "nothing while the stream is below 8192 bytes";
  // The first call played exactly one interval; this block crosses the boundary, which ends the
  // stream and releases it as one begin and one write.
  const std::vector<Sent> sent = PlayAndCollect(512);
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(sent[0].isBegin);
  EXPECT_EQ(sent[0].begin.format, net::kFormatOggVorbis);
  EXPECT_EQ(sent[0].begin.channel, 0);
  EXPECT_FALSE(sent[0].begin.guid.IsZero());
  ASSERT_FALSE(sent[1].isBegin);
  EXPECT_EQ(sent[1].write.guid, sent[0].begin.guid);
  EXPECT_EQ(sent[1].write.flags, net::kIntervalWriteLast);
  EXPECT_LE(sent[1].write.data.size(), 8192u);
  int rate = 0;
  EXPECT_EQ(DecodeStream(sent[1].write.data, &rate).size(), 24000u) << "the whole interval";
  EXPECT_EQ(rate, 48000);
}

TEST_F(UploadTest, LongStreamGoesInChunksAndStopsWithAZeroBegin) {
  uint32_t noise = 1;
  // Noise compresses badly, so the second interval grows large enough to need several chunks. The
  // unsigned product wraps, and dividing the signed value by 4.0e9 keeps samples within about 0.54
  // of zero.
  m_input = [&](long i) {
    if (i < 24000) return 0.0f;  // a first interval small enough to go out whole
    noise = noise * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(noise)) / 4.0e9f;
  };
  std::vector<Sent> sent = PlayAndCollect(24000);  // the first interval, short
  Deliver(net::ServerConfigChange::Build(120, 8));  // from the second interval: 192000 samples
  sent = PlayAndCollect(192000);
  // The second interval has sent its chunks but not its end.
  ASSERT_GE(sent.size(), 3u);
  ASSERT_TRUE(sent[0].isBegin) << "the end of interval 1 comes first";
  ASSERT_FALSE(sent[1].isBegin);
  EXPECT_EQ(sent[1].write.flags, net::kIntervalWriteLast);
  ASSERT_TRUE(sent[2].isBegin);
  const net::ChannelGuid guid = sent[2].begin.guid;
  // All 192000 samples have been played but the boundary has not been crossed, so switching
  // transmission off here still lets the interval finish. The next 512 frames bring its last chunk
  // and then the stop.
  m_client.SetLocalChannelInfo(0, nullptr, false, 0, false, 0, true, false);
  std::vector<Sent> rest = PlayAndCollect(512);
  sent.insert(sent.end(), rest.begin(), rest.end());

  ASSERT_GE(sent.size(), 6u);
  // Index 3 is the first write after the long interval's begin at index 2. The loop below leaves i
  // at the next begin, or at the end of the list if there is none.
  size_t i = 3;
  ASSERT_FALSE(sent[i].isBegin);
  EXPECT_GT(sent[i].write.data.size(), 8192u) << "the first chunk waits for more than 8192 bytes";
  for (; i < sent.size() && !sent[i].isBegin; ++i) {
    const Write& w = sent[i].write;
    EXPECT_EQ(w.guid, guid);
    EXPECT_LE(w.data.size(), 9216u);
    const bool last = i + 1 == sent.size() || sent[i + 1].isBegin;
    EXPECT_EQ(w.flags, last ? net::kIntervalWriteLast : 0) << i;
    if (!last) {
      EXPECT_GT(w.data.size(), 2048u) << i;
    }
  }
  EXPECT_EQ(DecodeStream(Concat(sent, guid)).size(), 192000u);

  // This also guards the access below: had no begin followed the chunks, i would equal the size
  // and the assertion would stop the test here.
  ASSERT_EQ(i + 1, sent.size()) << "one stop begin after the last chunk";
  const Begin& stop = sent[i].begin;
  ASSERT_EQ(stop.size, 25);
  EXPECT_EQ(std::vector<unsigned char>(stop.raw.begin(), stop.raw.begin() + 24), std::vector<unsigned char>(24, 0));
  EXPECT_EQ(stop.channel, 0);
  EXPECT_TRUE(PlayAndCollect(24000).empty()) << "a stopped channel sends nothing";
}

TEST_F(UploadTest, BitrateChangeRebuildsTheEncoderAtTheBoundary) {
  m_input = [](long i) { return 0.3f * std::sin(static_cast<float>(i) * 0.03f); };
  // Half an interval is played first, so the bitrate change lands in the middle of a running
  // stream.
  std::vector<Sent> sent = PlayAndCollect(12000);
  m_client.SetLocalChannelInfo(0, nullptr, false, 0, true, 32, false, false);
  // With the 12000 before, these make three whole intervals, and the final 512 cross the third
  // boundary so that its stream is complete too.
  for (int frames : {12000, 24000, 24000, 512}) {
    std::vector<Sent> more = PlayAndCollect(frames);
    sent.insert(sent.end(), more.begin(), more.end());
  }
  std::vector<net::ChannelGuid> guids;
  for (const Sent& s : sent)
    if (s.isBegin) guids.push_back(s.begin.guid);
  ASSERT_GE(guids.size(), 3u);
  std::vector<unsigned char> streams[3];
  int rates[3];
  for (int k = 0; k < 3; ++k) {
    streams[k] = Concat(sent, guids[static_cast<size_t>(k)]);
    DecodeStream(streams[k], &rates[k]);
  }
  EXPECT_EQ(rates[0], 48000) << "the change waits for the boundary";
  EXPECT_EQ(rates[1], 24000) << "32 kbps encodes at half rate";
  EXPECT_EQ(rates[2], 24000);
  EXPECT_NE(PageSerial(streams[1]), PageSerial(streams[0]) + 1) << "a new encoder draws a new serial";
  EXPECT_EQ(PageSerial(streams[2]), PageSerial(streams[1]) + 1) << "a restarted one counts on";
}

TEST_F(UploadTest, EncoderWhoseSetupFailedStillAnnouncesEachInterval) {
  // At 1000 BPM a beat lasts 0.06 s, which is 60000 samples at the 1000000 Hz played below. The
  // extra 5000 frames cross the second boundary, so two intervals end and give two begin and write
  // pairs.
  Deliver(net::ServerConfigChange::Build(1000, 1));
  // 60000-sample intervals at a rate the encoder cannot be set up for.
  std::vector<Sent> sent = PlayAndCollect(120000 + 5000, 5000, 1000000);
  ASSERT_EQ(sent.size(), 4u);
  for (int k = 0; k < 2; ++k) {
    const Sent& begin = sent[static_cast<size_t>(2 * k)];
    const Sent& write = sent[static_cast<size_t>(2 * k + 1)];
    ASSERT_TRUE(begin.isBegin);
    ASSERT_FALSE(write.isBegin);
    EXPECT_EQ(write.write.guid, begin.begin.guid);
    EXPECT_EQ(write.write.flags, net::kIntervalWriteLast);
    EXPECT_TRUE(write.write.data.empty());
  }
  EXPECT_NE(sent[0].begin.guid, sent[2].begin.guid);
}

TEST_F(UploadTest, KeptIntervalsMatchWhatWasSent) {
  m_input = [](long i) { return 0.4f * std::sin(static_cast<float>(i) * 0.02f); };
  for (int save : {1, 2}) {
    m_client.m_saveLocalIntervals = save;
    std::vector<Sent> sent = PlayAndCollect(24000);
    std::vector<Sent> more = PlayAndCollect(24000);  // starts the next interval's files, closing these
    sent.insert(sent.end(), more.begin(), more.end());
    // The interval that began with this setting and has just ended.
    const Sent* begin = nullptr;
    // The last begin wins, since the second pass also collects the interval played before the
    // setting changed. The pointer is taken after the insert above, which could have moved the
    // elements.
    for (const Sent& s : sent)
      if (s.isBegin) begin = &s;
    ASSERT_TRUE(begin);
    const net::ChannelGuid guid = begin->begin.guid;
    EXPECT_EQ(ac::ReadFile(IntervalPath(guid)), Concat(sent, guid)) << "save " << save;
    const ac::Wav wav = ac::ParseWav(ac::ReadFile(IntervalPath(guid, "wav")));
    if (save < 2) {
      EXPECT_FALSE(wav.ok);
      continue;
    }
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 24);
    EXPECT_EQ(wav.rate, 48000);
    ASSERT_EQ(wav.samples[0].size(), 24000u);
    // Finds where the kept interval started in the input: with 96000 samples played it is 96000 -
    // 48000 - 0 = 48000. The remainder drops any part of an interval played beyond the last
    // boundary.
    const long first = m_played - 48000 - (m_played % 24000);
    for (int k : {0, 1234, 23999})
      EXPECT_NEAR(wav.samples[0][static_cast<size_t>(k)], m_input(first + k), 1e-6) << k;
  }
}

// The detailed traffic lines belong on the debugger output; standard output
// is the headless client's own report, which scripts read.
TEST_F(UploadTest, TrafficLinesStayOffStandardOutput) {
  m_client.m_debugLevel = 2;
  m_input = [](long i) { return 0.3f * std::sin(static_cast<float>(i) * 0.05f); };
  const std::string captured = m_dir.File("stdout.txt");
  // Text already buffered must go to the real standard output before descriptor 1 is redirected,
  // or it would land in the captured file.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(file, 0);
  ::dup2(file, 1);
  const std::vector<Sent> sent = PlayAndCollect(48000);
  // Flushed before descriptor 1 is restored, so that anything the client printed is still buffered
  // no longer and reaches the file being checked.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(file);
  // Asserted only after the restore, so that a failure message shows on the real standard output.
  ASSERT_FALSE(sent.empty());  // there was traffic to report
  const std::vector<unsigned char> out = ac::ReadFile(captured);
  EXPECT_EQ(std::string(out.begin(), out.end()), "");
}

}  // namespace
}  // namespace enginetest
