// Remote intervals arriving: downloads written to their interval files, the
// playbacks started from them and placed in the channels' slots, the slot
// rotation at each interval boundary, and the playbacks it retires.
#include <cstdio>

#include "engine/intervalclient.h"
#include "engine/intervaldownload.h"
#include "net/messages.h"
#include "platform/clock.h"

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
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

void IntervalDownload::OpenForWriting(IntervalClient* engine, uint32_t fourcc) {
  if (m_file) {
    Close();
    TryStartPlayback(true);
  }
  m_engine = engine;
  m_fourcc = fourcc;
  // The name is the guid's hex form and a filtered extension: nothing the
  // peer sends can steer the path.
  const std::string path = IntervalFilePath(engine->m_workDir, m_guid, FormatExtension(fourcc));
  m_file = std::fopen(path.c_str(), "wb");
}

void IntervalDownload::Write(const void* data, int length) {
  if (!m_file) return;
  if (length > 0) std::fwrite(data, 1, static_cast<size_t>(length), m_file);
  std::fflush(m_file);
  TryStartPlayback(false);
}

void IntervalDownload::TryStartPlayback(bool finished) {
  if (!m_engine || m_channel < 0) return;
  if (!finished) {
    if (m_prebuffer <= 0 || !m_file) return;
    if (std::ftell(m_file) <= m_prebuffer) return;
  }
  m_engine->QueueDownloadedInterval(m_userName, m_channel, m_guid);
  m_channel = -1;
}

// ---- The engine's side ---------------------------------------------------------

IntervalPlayback* IntervalClient::OpenIntervalPlayback(const net::ChannelGuid& guid) {
  const std::string path = IntervalFilePath(m_workDir, guid, FormatExtension(net::kFormatOggVorbis));
  return IntervalPlayback::Open(guid, path, m_saveLocalIntervals.load(std::memory_order_relaxed) < 0);
}

void IntervalClient::QueueDownloadedInterval(const std::string& userName, int channel,
                                             const net::ChannelGuid& guid) {
  RemoteUser* user = FindRemoteUser(userName.c_str());
  if (!user || channel < 0 || channel >= kMaxRemoteChannels) return;
  PlaceInPendingSlot(user, channel, OpenIntervalPlayback(guid));
}

void IntervalClient::StartDownload(RemoteUser* user, int channel, const net::ChannelGuid& guid, uint32_t format) {
  auto* download = new IntervalDownload;
  download->m_lastActivity = platform::NowSeconds();
  download->m_guid = guid;
  download->OpenForWriting(this, format);
  download->m_prebuffer = m_downloadPrebuffer;
  download->m_channel = channel;
  download->m_userName = user->m_name;
  m_downloads.push_back(download);
}

void IntervalClient::PlaceStoredInterval(RemoteUser* user, int channel, const net::ChannelGuid& guid) {
  PlaceInPendingSlot(user, channel, OpenIntervalPlayback(guid));
}

void IntervalClient::WriteDownload(const net::ChannelGuid& guid, int flags, const unsigned char* data,
                                   int length) {
  const int64_t now = platform::NowSeconds();
  for (size_t i = 0; i < m_downloads.size();) {
    IntervalDownload* download = m_downloads[i];
    if (download->m_guid == guid) {
      const bool last = (flags & net::kIntervalWriteLast) != 0;
      if (m_debugLevel > 1)
        std::printf("RECV BLOCK DATA %s%s %d bytes\n", guid.ToText().c_str(), last ? ":end" : "", length);
      download->m_lastActivity = now;
      if (length > 0) download->Write(data, length);
      if (last) {
        m_downloads.erase(m_downloads.begin() + static_cast<std::ptrdiff_t>(i));
        delete download;
      }
      return;
    }
    if (now - download->m_lastActivity > kStaleSeconds) {
      download->m_channel = -1;
      m_downloads.erase(m_downloads.begin() + static_cast<std::ptrdiff_t>(i));
      delete download;
      continue;
    }
    ++i;
  }
}

void IntervalClient::DestroyDownloads() {
  std::vector<IntervalDownload*> downloads;
  downloads.swap(m_downloads);
  for (IntervalDownload* download : downloads) {
    download->m_channel = -1;
    delete download;
  }
}

// ---- Slots at the interval boundary ------------------------------------------

void IntervalClient::RetirePlayback(IntervalPlayback* playback) {
  if (!playback) return;
  playback->m_retiredNext = m_retiredPlaybacks;
  m_retiredPlaybacks = playback;
}

void IntervalClient::RotateSlots() {
  const bool catchUp = m_catchUpLateUsers.load(std::memory_order_relaxed);
  for (RemoteUser* user : m_remoteUsers) {
    const uint32_t live = user->m_subscribedMask & user->m_presentMask;
    for (int c = 0; c < kMaxRemoteChannels; ++c) {
      RemoteChannel& channel = user->m_channels[c];
      // Two intervals waiting means the older one missed its boundary.
      if (catchUp && channel.m_next && channel.m_afterNext) {
        RetirePlayback(channel.m_next);
        channel.m_next = channel.m_afterNext;
        channel.m_afterNext = nullptr;
      }
      // Destroying means closing (perhaps deleting) a file and freeing the
      // decoder; the GUI thread does that, not the audio thread.
      RetirePlayback(channel.m_playing);
      channel.m_playing = nullptr;
      if (live & (1u << c)) {
        channel.m_playing = channel.m_next;
      } else {
        RetirePlayback(channel.m_next);
      }
      channel.m_next = channel.m_afterNext;
      channel.m_afterNext = nullptr;
      if (channel.m_playing) {
        char guidText[33];
        channel.m_playing->m_guid.ToText(guidText);
        WriteLog(kClipLogUserFormat, guidText, user->m_name.c_str(), c, channel.m_name.c_str());
      }
    }
  }
}

void IntervalClient::DestroyRetiredPlaybacks() {
  IntervalPlayback* retired;
  {
    platform::LockGuard lock(m_remoteLock);
    retired = m_retiredPlaybacks;
    m_retiredPlaybacks = nullptr;
  }
  while (retired) {
    IntervalPlayback* next = retired->m_retiredNext;
    delete retired;
    retired = next;
  }
}

}  // namespace engine
