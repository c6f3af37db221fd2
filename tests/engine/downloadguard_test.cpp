// What a hostile peer or a failing disk can do to the download side: a guid
// announced again, a copy that cannot be written, a stream without end.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "audiosession.h"
#include "engine/intervaldownload.h"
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

// Guids beyond MakeGuid's 256.
net::ChannelGuid NumberedGuid(int n) {
  net::ChannelGuid guid = MakeGuid(0x77);
  std::memcpy(guid.bytes, &n, sizeof n);
  return guid;
}

// Counting them takes one more; none left counts as more than any limit.
int OpenFiles() {
  std::error_code error;
  std::filesystem::directory_iterator it("/proc/self/fd", error);
  if (error) return INT_MAX;
  int count = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) ++count;
  return count;
}

int64_t BytesOnDisk(const std::string& dir) {
  int64_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) bytes += static_cast<int64_t>(entry.file_size());
  return bytes;
}

// The process may open only `headroom` more files than it has open now.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(int headroom) {
    ::getrlimit(RLIMIT_NOFILE, &m_old);
    rlimit limit = m_old;
    limit.rlim_cur = static_cast<rlim_t>(OpenFiles() + headroom);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }

 private:
  rlimit m_old{};
};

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
  int Heard(int channel, const char* user = "bob") {
    for (const engine::RemoteChannelSummary& s : m_client.GetRemoteChannelSummaries())
      if (s.channel == channel && s.userName == user) return s.underruns == 0 ? s.heard : -s.underruns;
    return 0;
  }
  void Begin(const net::ChannelGuid& guid, int channel, const char* user = "bob") {
    m_peer.Send(net::ServerIntervalBegin::Build(guid, 0, net::kFormatOggVorbis, channel, user));
  }
  // Everything sent before it has been handled.
  void Fence() { Deliver(net::BuildKeepalive()); }
  std::map<int, int> DownloadsPerChannel(const char* user = "bob") {
    std::map<int, int> count;
    for (const auto& d : IntervalClientTestPeer::Downloads(m_client))
      if (d->m_userName == user) ++count[d->m_remoteChannel];
    return count;
  }
  bool Downloading(const net::ChannelGuid& guid) {
    for (const auto& d : IntervalClientTestPeer::Downloads(m_client))
      if (d->m_guid == guid) return true;
    return false;
  }
  int DownloadsOf(const char* user = "bob") {
    int n = 0;
    for (const auto& [channel, count] : DownloadsPerChannel(user)) n += count;
    return n;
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
  engine::IntervalPlayback* queued = Remote(0, 0).m_next.get();
  ASSERT_TRUE(queued);
  replay(heard, 0);
  EXPECT_EQ(ac::ReadFile(IntervalPath(heard)), tone);
  EXPECT_EQ(Remote(0, 0).m_next.get(), queued);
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
  engine::IntervalPlayback* const slots[2] = {Remote(0, 0).m_next.get(), Remote(0, 0).m_afterNext.get()};
  ASSERT_TRUE((slots[0] && slots[0]->m_guid == unstored) || (slots[1] && slots[1]->m_guid == unstored));
  replay(unstored, 0);
  EXPECT_EQ(Remote(0, 0).m_next.get(), slots[0]);
  EXPECT_EQ(Remote(0, 0).m_afterNext.get(), slots[1]);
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
      if (kept) {
        ASSERT_GE(engine::IntervalStream::BytesHeld() - heldBefore, sent + 16000);
      }
    }
    EXPECT_EQ(engine::IntervalStream::BytesHeld(), heldBefore) << "its memory is given back";
    EXPECT_EQ(Remote(0, 0).m_next, nullptr) << "its playback went with it";
  }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(DownloadGuardTest, FreshIntervalNamesWithoutDataKeepAFewFilesOpenPerChannel) {
  // Three channels flooded with begins that never bring data; the fourth
  // plays honestly throughout, and the process may open only a few dozen
  // more files than it has.
  const std::vector<unsigned char> tone = Tone();
  const int filesBefore = OpenFiles();
  {
    OpenFileLimit limit(40);
    for (int i = 0; i < 600; ++i) Begin(NumberedGuid(i), i % 3);
    Fence();
    for (const auto& [channel, count] : DownloadsPerChannel()) EXPECT_LE(count, 3) << "channel " << channel;
    EXPECT_LE(OpenFiles(), filesBefore + 3 * 3);
    const net::ChannelGuid honest = NumberedGuid(5000);
    Boundary();
    Download(honest, tone, 3);
    for (int i = 600; i < 700; ++i) Begin(NumberedGuid(i), i % 3);
    Fence();
    EXPECT_EQ(m_client.GetRecordingFailure(), "");
    EXPECT_EQ(ac::ReadFile(IntervalPath(honest)), tone) << "the honest interval is recorded whole";
  }
  Boundary();
  Boundary();
  EXPECT_EQ(Heard(3), 1);
  EXPECT_LE(BytesOnDisk(m_dir.Path()), static_cast<int64_t>(tone.size())) << "nothing of the flood stays on disk";
}

TEST_F(DownloadGuardTest, EndlessStreamsOfOneUserAreBoundInNumberAndMemory) {
  // Carol's honest interval begins first and arrives slowly among 64 of
  // bob's that never end, fed fast. Bob has four channels.
  AddRemoteChannel("carol", 0);
  const std::vector<unsigned char> tone = Tone();
  const net::ChannelGuid honest = NumberedGuid(9000);
  Begin(honest, 0, "carol");
  const int64_t heldBefore = engine::IntervalStream::BytesHeld();
  for (int i = 0; i < 64; ++i) Begin(NumberedGuid(i), i % 32);
  Fence();
  const int begun = DownloadsOf();

  // The most a user's unfinished streams may hold at one-second intervals
  // and four channels: 16 MiB (a download's own limit), plus the last block
  // each stream has begun.
  constexpr int64_t kBound = (16ll << 20) + (4 * 3 + 1) * engine::IntervalStream::kBlockBytes;
  const std::vector<unsigned char> piece(16000, 0x5c);
  const size_t tonePiece = tone.size() / 30 + 1;
  int64_t fed = 0;
  for (int round = 0; round < 120; ++round) {
    // What the client gave up is not fed any more, only to save time.
    for (int i = 0; i < 64; ++i) {
      if (!Downloading(NumberedGuid(i))) continue;
      m_peer.Send(net::ServerIntervalWrite::Build(NumberedGuid(i), 0, piece.data(), static_cast<int>(piece.size())));
      fed += static_cast<int64_t>(piece.size());
    }
    const size_t at = round * tonePiece;
    if (at < tone.size()) {
      const size_t n = std::min(tonePiece, tone.size() - at);
      m_peer.Send(net::ServerIntervalWrite::Build(honest, at + n >= tone.size() ? net::kIntervalWriteLast : 0,
                                                  tone.data() + at, static_cast<int>(n)));
    }
    Fence();
    ASSERT_LE(engine::IntervalStream::BytesHeld() - heldBefore, kBound) << "round " << round;
    ASSERT_LE(BytesOnDisk(m_dir.Path()), kBound + static_cast<int64_t>(tone.size())) << "round " << round;
  }
  EXPECT_GT(fed, kBound) << "the bound was put to the test";
  EXPECT_LE(begun, 4 * 3) << "its channels times the slots";
  EXPECT_LE(DownloadsOf(), 4 * 3);
  EXPECT_EQ(ac::ReadFile(IntervalPath(honest)), tone) << "carol's interval is whole";
  Boundary();
  Boundary();
  EXPECT_EQ(Heard(0, "carol"), 1);
}

}  // namespace
}  // namespace enginetest
