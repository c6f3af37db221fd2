// What a hostile peer or a failing disk can do to the download side: a guid
// announced again, a copy that cannot be written, a stream without end.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "audiosession.h"
#include "support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace enginetest {
namespace {

namespace ac = audiocheck;

constexpr int kInterval = 24000;  // 120 BPM, 1 BPI at 48000 Hz

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<unsigned char> Tone(double hz = 440) {
  return EncodeStream(48000, 1, kInterval, [&](int, int i) { return 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / 48000)); });
}

// A file-size limit for the process: writes past it fail with EFBIG, as on
// a full disk, instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_old{};
  sighandler_t m_oldHandler;
};

class DownloadGuardTest : public AudioSession {
 protected:
  void SetUp() override {
    StartClock(120, 1);
    m_client.m_metronomeMute = 1;
    for (int c = 0; c < 4; ++c) AddRemoteChannel("bob", c);
  }
  void Boundary() {
    const int count = m_client.GetIntervalCount();
    while (m_client.GetIntervalCount() == count) Play(256, 256);
    m_client.Run();
  }
  void Download(const net::ChannelGuid& guid, const std::vector<unsigned char>& stream, int channel = 0) {
    BeginDownload(guid, net::kFormatOggVorbis, channel);
    for (size_t at = 0; at < stream.size(); at += 4096)
      Piece(guid, stream, at, std::min<size_t>(4096, stream.size() - at), at + 4096 >= stream.size());
  }
  int Heard(int channel) {
    for (const engine::RemoteChannelSummary& s : m_client.GetRemoteChannelSummaries())
      if (s.channel == channel) return s.underruns == 0 ? s.heard : -s.underruns;
    return 0;
  }
};

TEST_F(DownloadGuardTest, AGuidAnnouncedAgainChangesNoFileAndQueuesNothing) {
  const std::vector<unsigned char> tone = Tone(), junk(3000, 0x5a);
  const auto replay = [&](const net::ChannelGuid& guid, int channel) {
    BeginDownload(guid, net::kFormatOggVorbis, channel);
    Piece(guid, junk, 0, junk.size(), true);
  };

  // Downloaded in this session, its playback queued.
  const net::ChannelGuid heard = MakeGuid(0x10);
  Download(heard, tone, 0);
  engine::IntervalPlayback* queued = Remote(0, 0).m_next;
  ASSERT_TRUE(queued);
  replay(heard, 0);
  EXPECT_EQ(ac::ReadFile(IntervalPath(heard)), tone);
  EXPECT_EQ(Remote(0, 0).m_next, queued);
  EXPECT_EQ(Remote(0, 0).m_afterNext, nullptr);

  // On disk from before, announced with a format code: left alone; with
  // format 0 it is queued as it is.
  const net::ChannelGuid stored = MakeGuid(0x20);
  ASSERT_TRUE(WriteBytes(IntervalPath(stored), tone));
  replay(stored, 1);
  EXPECT_EQ(ac::ReadFile(IntervalPath(stored)), tone);
  EXPECT_EQ(Remote(0, 1).m_next, nullptr);
  EXPECT_TRUE(IntervalClientTestPeer::Downloads(m_client).empty());
  BeginDownload(stored, 0, 1);
  ASSERT_TRUE(Remote(0, 1).m_next);

  // This client's own uploads, kept on disk or not.
  m_client.SetLocalChannelInfo(0, "guitar", true, 0, false, 0, true, true);
  m_input = [](long i) { return 0.3f * static_cast<float>(std::sin(0.02 * static_cast<double>(i))); };
  for (int keep : {1, 0}) {
    SCOPED_TRACE(keep);
    m_client.m_saveLocalIntervals = keep;
    // The second announcement: an interval that began after the setting.
    net::ChannelGuid own;
    int begins = 0;
    for (int n = 0; n < 3 * kInterval / 512 && begins < 2; ++n) {
      Play(512, 512);
      m_client.Run();
      for (MessagePtr& frame : TrafficUntilFence()) {
        net::ClientIntervalBegin begin;
        if (frame->GetType() == net::kClientIntervalBegin && begin.Parse(frame.get()) == 0 && ++begins == 2)
          own = begin.guid;
      }
    }
    ASSERT_FALSE(own.IsZero());
    const std::vector<unsigned char> before = ac::ReadFile(IntervalPath(own));
    EXPECT_EQ(before.empty(), keep == 0);
    replay(own, 2 + keep);
    EXPECT_EQ(ac::ReadFile(IntervalPath(own)), before);
    EXPECT_EQ(Remote(0, 2 + keep).m_next, nullptr);
    EXPECT_TRUE(IntervalClientTestPeer::Downloads(m_client).empty());
  }

  // Heard though no copy could be stored: still the one interval.
  m_client.SetWorkDir(m_dir.File("gone").c_str());
  const net::ChannelGuid unstored = MakeGuid(0x30);
  Download(unstored, tone, 0);
  engine::IntervalPlayback* const slots[2] = {Remote(0, 0).m_next, Remote(0, 0).m_afterNext};
  ASSERT_TRUE((slots[0] && slots[0]->m_guid == unstored) || (slots[1] && slots[1]->m_guid == unstored));
  replay(unstored, 0);
  EXPECT_EQ(Remote(0, 0).m_next, slots[0]);
  EXPECT_EQ(Remote(0, 0).m_afterNext, slots[1]);
}

TEST_F(DownloadGuardTest, ADownloadWhoseCopyCannotBeWrittenIsStillHeard) {
  const std::vector<unsigned char> tone = Tone();
  ASSERT_GT(tone.size(), 2048u * 2);
  const net::ChannelGuid full = MakeGuid(0x31), gone = MakeGuid(0x32);
  const std::string fullPath = IntervalPath(full);
  Boundary();
  {
    FileSizeLimit limit(2048);  // the disk fills after the first 2 KB
    Download(full, tone, 0);
  }
  const std::string expected = fullPath + ": " + std::strerror(EFBIG);
  EXPECT_EQ(m_client.GetRecordingFailure(), expected);
  EXPECT_FALSE(Exists(fullPath)) << "a cut copy does not stay behind";
  Boundary();
  Boundary();
  EXPECT_EQ(Heard(0), 1) << "heard whole, no stretch lost";
  const std::vector<float> middle(m_left.end() - kInterval + 2000, m_left.end() - 2000);
  EXPECT_EQ(ac::DominantFrequency(middle, 48000, 300, 600), 440);

  // The session folder vanishes: nothing can even be created.
  m_client.SetWorkDir(m_dir.File("gone").c_str());
  Download(gone, tone, 1);
  Boundary();
  Boundary();
  EXPECT_EQ(Heard(1), 1);
  EXPECT_EQ(m_client.GetRecordingFailure(), expected) << "the first failure is the one kept";
}

TEST_F(DownloadGuardTest, AStreamWithoutEndIsAbandonedPastTheLimit) {
  // The limit: 16 MiB, or eight times what an interval can hold at 256 kbps
  // per channel in stereo (64000 bytes a second) when that is more.
  struct Case {
    int bpm, bpi;
    long long limit;
  } cases[] = {{120, 1, 16ll << 20}, {30, 20, 8ll * 40 * 64000}};
  const std::vector<unsigned char> piece(16000, 0x33);
  const int64_t heldBefore = engine::IntervalStream::BytesHeld();
  unsigned char next = 0x40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpm);
    Deliver(net::ServerConfigChange::Build(c.bpm, c.bpi));  // the tempo about to apply counts
    const net::ChannelGuid guid = MakeGuid(next++);
    BeginDownload(guid);
    long long sent = 0;
    for (; sent < c.limit + 1000000; sent += static_cast<long long>(piece.size())) {
      Piece(guid, piece, 0, piece.size(), false);
      const bool kept = sent + 16000 <= c.limit;
      ASSERT_EQ(IntervalClientTestPeer::Downloads(m_client).size(), kept ? 1u : 0u)
          << "after " << sent + 16000 << " bytes";
      ASSERT_EQ(Exists(IntervalPath(guid)), kept);
      if (kept) ASSERT_GE(engine::IntervalStream::BytesHeld() - heldBefore, sent + 16000);
    }
    EXPECT_EQ(engine::IntervalStream::BytesHeld(), heldBefore) << "its memory is given back";
    EXPECT_EQ(Remote(0, 0).m_next, nullptr) << "its playback went with it";
  }
}

}  // namespace
}  // namespace enginetest
