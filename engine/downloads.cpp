// Remote intervals arriving: downloads kept in memory (with their interval
// files as the recording copy), the playbacks started from them and placed
// in the channels' slots, and the destruction of the playbacks the slot
// rotation (on the audio thread) retires.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>

#include "engine/intervalclient.h"
#include "engine/intervaldownload.h"
#include "engine/intervallength.h"
#include "engine/remoteuser.h"
#include "engine/sessionfiles.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/rawfile.h"

namespace engine {

namespace {
// A download that has heard nothing for longer than this is given up once
// data for another interval arrives.
constexpr int64_t kStaleSeconds = 8;
}  // namespace

// ---- IntervalDownload --------------------------------------------------------

IntervalDownload::~IntervalDownload() {
  Close();
  TryStartPlayback(true);
}

void IntervalDownload::Close() {
  if (!m_file) return;
  if (!CopyStreamToFile()) return;
  // An interval that ended before a byte of it arrived (the session closed
  // right after its boundary) would leave an empty file no reader opens.
  if (m_fileBytes == 0) {
    DiscardFile();
    return;
  }
  FILE* file = m_file;
  m_file = nullptr;
  if (std::fclose(file) != 0) FailCopy(errno);
}

bool IntervalDownload::CopyStreamToFile() {
  if (!m_file || !m_stream) return m_file != nullptr;
  // Every block waiting in one call to the system: a call costs about as
  // much as copying a block, and a run is a few blocks.
  constexpr int kGathered = 8;
  for (;;) {
    platform::RawPiece pieces[kGathered];
    int count = 0;
    int64_t bytes = 0;
    const void* data;
    for (int n; count < kGathered && (n = m_fileCopy.Take(&data, IntervalStream::kBlockBytes)) > 0; bytes += n)
      pieces[count++] = {data, static_cast<size_t>(n)};
    if (count == 0) return true;
    if (platform::RawWriteGathered(fileno(m_file), pieces, count) != bytes) {
      FailCopy(errno);
      return false;
    }
    m_fileBytes += bytes;
  }
}

void IntervalDownload::DiscardFile() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  if (!m_path.empty()) platform::RemoveFile(m_path);
  m_path.clear();
}

void IntervalDownload::FailCopy(int error) {
  if (m_engine) m_engine->NoteRecordingFailure(m_path, error);
  DiscardFile();
}

void IntervalDownload::Abandon() {
  m_channel = -1;
  DiscardFile();
}

int IntervalDownload::OpenForWriting(IntervalClient* engine, uint32_t fourcc) {
  if (m_file) {
    Close();
    TryStartPlayback(true);
  }
  m_engine = engine;
  m_fourcc = fourcc;
  m_path.clear();
  // The name is the guid's hex form and a filtered extension: nothing the
  // peer sends can steer the path. Exclusive creation: a guid repeated by a
  // peer must not truncate what is stored under it.
  const std::string path = IntervalFilePath(engine->m_workDir, m_guid, FormatExtension(fourcc));
  m_file = platform::OpenCFile(path, "wbx");
  if (!m_file) {
    const int error = errno;
    if (error != EEXIST) engine->NoteRecordingFailure(path, error);
    return error;
  }
  // A stream's copy is written straight from the stream's own memory, in
  // runs of kFileRun bytes past stdio (see CopyStreamToFile): a buffer of
  // stdio's would only copy it once more.
  if (m_stream) std::setvbuf(m_file, nullptr, _IONBF, 0);
  m_fileCopy = IntervalStream::Reader(m_stream.get());
  m_path = path;
  m_fileBytes = 0;
  return 0;
}

bool IntervalDownload::Write(const void* data, int length) {
  if (length > 0 && m_stream) {
    if (!m_stream->Append(data, length)) return false;
    if (m_engine) m_engine->m_decodingThread.NoteArrival();
  }
  // Nobody reads the file while it is written (the playback reads the
  // stream), so it is not flushed piece by piece: a stream's copy goes out
  // in long runs, at most kFileRun bytes behind what arrived.
  if (m_file && m_stream) {
    if (m_stream->Size() - m_fileBytes >= kFileRun) CopyStreamToFile();
  } else if (m_file && length > 0) {
    if (std::fwrite(data, 1, static_cast<size_t>(length), m_file) == static_cast<size_t>(length))
      m_fileBytes += length;
    else
      FailCopy(errno);
  }
  TryStartPlayback(false);
  return true;
}

void IntervalDownload::TryStartPlayback(bool finished) {
  if (!m_engine || m_channel < 0) return;
  if (!finished) {
    if (m_prebuffer <= 0 || !m_stream) return;
    if (m_stream->Size() <= m_prebuffer) return;
  }
  m_engine->QueueDownloadedInterval(m_userName, m_channel, m_guid, m_stream, !m_path.empty());
  m_channel = -1;
}

// ---- The engine's side ---------------------------------------------------------

double IntervalClient::LargestStreamBytes() {
  const auto seconds = [](int bpm, int bpi) { return bpm > 0 && bpi > 0 ? IntervalSeconds(bpm, bpi) : 0.0; };
  // The interval being sent may already be at the tempo about to apply.
  int pendingBpm, pendingBpi;
  m_audio.GetPendingTempo(&pendingBpm, &pendingBpi);
  const double longest = std::max(seconds(pendingBpm, pendingBpi), seconds(m_audio.ActiveBpm(), m_audio.ActiveBpi()));
  return longest * kMaxStreamBitsPerChannel / 8 * 2;
}

int64_t IntervalClient::DownloadLimit() {
  return std::max(kMinDownloadLimit, static_cast<int64_t>(kDownloadLimitFactor * LargestStreamBytes()));
}

int64_t IntervalClient::UserDownloadLimit(const std::string& userName) {
  const RemoteUser* user = FindRemoteUser(userName.c_str());
  const int channels = std::max(1, user ? std::popcount(user->m_presentMask) : 0);
  return std::max(DownloadLimit(), static_cast<int64_t>(channels * kDownloadSlots * LargestStreamBytes()));
}

size_t IntervalClient::OldestUnplayedDownload(const std::string& userName, int channel) const {
  const RemoteUser* user = FindRemoteUser(userName.c_str());
  // The audio thread moves playbacks into m_playing under the lock.
  platform::LockGuard lock(m_remoteLock);
  for (size_t i = 0; i < m_downloads.size(); ++i) {
    const IntervalDownload* download = m_downloads[i].get();
    const int c = download->m_remoteChannel;
    if (download->m_userName != userName || (channel >= 0 && c != channel)) continue;
    const IntervalPlayback* playing =
        user && c >= 0 && c < kMaxRemoteChannels ? user->m_channels[c].m_playing.get() : nullptr;
    if (playing && download->m_stream && playing->m_stream == download->m_stream) continue;
    return i;
  }
  return m_downloads.size();
}

bool IntervalClient::MakeRoomForDownload(const RemoteUser* user, int channel) {
  int onChannel = 0, ofUser = 0;
  for (const auto& download : m_downloads) {
    if (download->m_userName != user->m_name) continue;
    ++ofUser;
    if (download->m_remoteChannel == channel) ++onChannel;
  }
  const int userMax = std::max(1, std::popcount(user->m_presentMask)) * kDownloadSlots;
  while (onChannel >= kDownloadSlots || ofUser >= userMax) {
    const bool channelFull = onChannel >= kDownloadSlots;
    const size_t oldest = OldestUnplayedDownload(user->m_name, channelFull ? channel : -1);
    if (oldest == m_downloads.size()) return false;
    if (m_downloads[oldest]->m_remoteChannel == channel) --onChannel;
    --ofUser;
    AbandonDownload(oldest, channelFull ? "more intervals begun on its channel than can be played"
                                        : "more intervals begun by its user than its channels can play");
  }
  return true;
}

bool IntervalClient::MakeRoomForData(size_t* index, int adding) {
  const std::string userName = m_downloads[*index]->m_userName;
  int64_t held = adding;
  for (const auto& download : m_downloads)
    if (download->m_userName == userName && download->m_stream) held += download->m_stream->Size();
  const int64_t limit = UserDownloadLimit(userName);
  while (held > limit) {
    size_t oldest = OldestUnplayedDownload(userName, -1);
    // Only the one receiving is left, or it is the oldest: it goes.
    if (oldest == m_downloads.size()) oldest = *index;
    const IntervalDownload* going = m_downloads[oldest].get();
    if (going->m_stream) held -= going->m_stream->Size();
    AbandonDownload(oldest, "its user's unfinished intervals hold more than its channels can play");
    if (oldest == *index) return false;
    if (oldest < *index) --*index;
  }
  return true;
}

std::unique_ptr<IntervalPlayback> IntervalClient::OpenIntervalPlayback(const net::ChannelGuid& guid,
                                                       std::shared_ptr<IntervalStream> stream, RemoteChannel& channel,
                                                       bool stored) {
  const bool deleteAfterUse = stored && m_saveLocalIntervals.load(std::memory_order_relaxed) < 0;
  const std::string path = IntervalFilePath(m_workDir, guid, FormatExtension(net::kFormatOggVorbis));
  const bool firstOfChannel = !channel.m_setupCache;
  if (firstOfChannel) channel.m_setupCache = std::make_shared<codec::VorbisSetupCache>(m_headerLibrary);
  return IntervalPlayback::Open(guid, std::move(stream), deleteAfterUse ? path : std::string(), &m_decodingThread,
                                channel.m_setupCache, firstOfChannel);
}

void IntervalClient::QueueDownloadedInterval(const std::string& userName, int channel, const net::ChannelGuid& guid,
                                             std::shared_ptr<IntervalStream> stream, bool stored) {
  RemoteUser* user = FindRemoteUser(userName.c_str());
  if (!user || channel < 0 || channel >= kMaxRemoteChannels) return;
  PlaceInPendingSlot(user, channel, OpenIntervalPlayback(guid, std::move(stream), user->m_channels[channel], stored));
}

IntervalDownload* IntervalClient::FindDownload(const net::ChannelGuid& guid) const {
  for (const auto& download : m_downloads)
    if (download->m_guid == guid) return download.get();
  return nullptr;
}

void IntervalClient::StartDownload(RemoteUser* user, int channel, const net::ChannelGuid& guid, uint32_t format) {
  // A guid names one interval: one that has arrived (or is arriving), or
  // that this client sent itself, is not taken again, whether or not a copy
  // of it could be stored (its data goes where it went before).
  if (!m_knownGuids.insert(guid).second) return;
  auto download = std::make_unique<IntervalDownload>();
  download->m_lastActivity = platform::NowSeconds();
  download->m_guid = guid;
  // Before the file: its copy is written from the stream.
  download->m_stream = std::make_shared<IntervalStream>();
  if (m_saveLocalIntervals.load(std::memory_order_relaxed) >= 0) {
    // Stored already: announced again, it is not a new interval.
    if (download->OpenForWriting(this, format) == EEXIST) return;
  } else {
    download->m_engine = this;
    download->m_fourcc = format;
    std::erase_if(m_unstoredStreams, [](const auto& entry) { return entry.second.expired(); });
    m_unstoredStreams[guid] = download->m_stream;
  }
  if (!MakeRoomForDownload(user, channel)) {
    platform::DebugOutput("download %s refused: every interval of its user is being heard\n",
                          guid.ToText().c_str());
    download->Abandon();
    return;
  }
  download->m_prebuffer = m_downloadPrebuffer;
  download->m_channel = download->m_remoteChannel = channel;
  download->m_userName = user->m_name;
  m_downloads.push_back(std::move(download));
}

void IntervalClient::PlaceStoredInterval(RemoteUser* user, int channel, const net::ChannelGuid& guid) {
  // Still arriving: the playback shares the download's stream.
  std::shared_ptr<IntervalStream> stream;
  bool stored = false;
  if (IntervalDownload* download = FindDownload(guid)) {
    stream = download->m_stream;
    stored = !download->m_path.empty();
  }
  if (!stream) {
    const auto unstored = m_unstoredStreams.find(guid);
    if (unstored != m_unstoredStreams.end()) stream = unstored->second.lock();
  }
  if (!stream) {
    stream = LoadIntervalStream(IntervalFilePath(m_workDir, guid, FormatExtension(net::kFormatOggVorbis)),
                                DownloadLimit());
    stored = stream != nullptr;
  }
  PlaceInPendingSlot(user, channel, OpenIntervalPlayback(guid, std::move(stream), user->m_channels[channel], stored));
}

std::unique_ptr<IntervalDownload> IntervalClient::TakeDownload(size_t index) {
  std::unique_ptr<IntervalDownload> download = std::move(m_downloads[index]);
  m_downloads.erase(m_downloads.begin() + static_cast<std::ptrdiff_t>(index));
  return download;
}

void IntervalClient::AbandonDownload(size_t index, const char* reason) {
  std::unique_ptr<IntervalDownload> download = TakeDownload(index);
  platform::DebugOutput("download %s abandoned: %s\n", download->m_guid.ToText().c_str(), reason);
  download->Abandon();
  // Its playback goes too, or the stream it shares would stay in memory.
  std::vector<std::unique_ptr<IntervalPlayback>> dropped;
  if (download->m_stream) {
    platform::LockGuard lock(m_remoteLock);
    for (const auto& user : m_remoteUsers)
      for (RemoteChannel& channel : user->m_channels)
        for (std::unique_ptr<IntervalPlayback>* slot : {&channel.m_playing, &channel.m_next, &channel.m_afterNext})
          if (*slot && (*slot)->m_stream == download->m_stream) dropped.push_back(std::move(*slot));
  }
}

void IntervalClient::DestroyDownloads() {
  std::vector<std::unique_ptr<IntervalDownload>> downloads;
  downloads.swap(m_downloads);
  // None of them may start a playback as it goes.
  for (const auto& download : downloads) download->m_channel = -1;
}

void IntervalClient::WriteDownload(const net::ChannelGuid& guid, int flags, const unsigned char* data,
                                   int length) {
  const int64_t now = platform::NowSeconds();
  for (size_t i = 0; i < m_downloads.size();) {
    IntervalDownload* download = m_downloads[i].get();
    if (download->m_guid == guid) {
      const bool last = (flags & net::kIntervalWriteLast) != 0;
      if (m_debugLevel > 1)
        platform::DebugOutput("RECV BLOCK DATA %s%s %d bytes\n", guid.ToText().c_str(), last ? ":end" : "", length);
      download->m_lastActivity = now;
      if (length > 0) {
        const int64_t limit = DownloadLimit();
        if (download->m_stream && download->m_stream->Size() + length > limit) {
          AbandonDownload(i, "longer than any interval can be");
          return;
        }
        if (!MakeRoomForData(&i, length)) return;
        if (!download->Write(data, length)) {
          AbandonDownload(i, "out of memory");
          return;
        }
      }
      if (last) TakeDownload(i);
      return;
    }
    if (now - download->m_lastActivity > kStaleSeconds) {
      download->m_channel = -1;
      TakeDownload(i);
      continue;
    }
    ++i;
  }
}

// ---- Playbacks the slot rotation retired --------------------------------------

void IntervalClient::DestroyRetiredPlaybacks() {
  std::unique_ptr<IntervalPlayback> retired;
  {
    platform::LockGuard lock(m_remoteLock);
    retired = m_audio.TakeRetired();
  }
  // A boundary has passed: the rings of the intervals now playing are
  // looked at before the periodic look would.
  if (retired) m_decodingThread.Wake();
  // One by one, not by the chain's own destructors calling each other.
  while (retired) retired = std::move(retired->m_retiredNext);
}

}  // namespace engine
