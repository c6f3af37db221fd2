// Local channels: their monitoring settings and processors, and the upload
// step of the run entry, which turns each channel's queued audio into one
// encoded stream per interval, announced and sent in chunks.
#include "engine/intervalclient.h"
#include "engine/localchannel.h"
#include "engine/sessionfiles.h"
#include "net/messages.h"
#include "net/netconnection.h"
#include "net/random.h"
#include "platform/debug.h"

namespace engine {

namespace {
// The first chunk waits until this much is encoded, so that the announcement
// and the first data travel together; later chunks go once this much more
// has come.
constexpr int kFirstChunkThreshold = 8192;
constexpr int kChunkThreshold = 2048;
// Keeps a ClientIntervalWrite frame far below the frame limit.
constexpr int kMaxChunk = 9216;
}  // namespace

LocalChannel* IntervalClient::FindLocalChannel(int id) const {
  for (const auto& c : m_localChannels)
    if (c->m_id == id) return c.get();
  return nullptr;
}

// The returned pointer stays good when the list grows later, since only the owning pointers move
// and the channel itself stays where it is.
LocalChannel* IntervalClient::FindOrAddLocalChannel(int id) {
  if (LocalChannel* c = FindLocalChannel(id)) return c;
  // Made, and the list grown, before the lock; the audio thread only ever
  // waits for the swap.
  auto added = std::make_unique<LocalChannel>();
  added->m_id = id;
  LocalChannel* channel = added.get();
  std::vector<std::unique_ptr<LocalChannel>> grown;
  // Reserving here is what keeps the push_backs under the lock free of allocation. After the swap
  // this vector holds the old storage, which is freed only when the function returns, with the
  // lock already released.
  grown.reserve(m_localChannels.size() + 1);
  {
    platform::LockGuard lock(m_localLock);
    // Moving the pointers over allocates nothing.
    for (auto& kept : m_localChannels) grown.push_back(std::move(kept));
    grown.push_back(std::move(added));
    m_localChannels.swap(grown);
  }
  return channel;
}

// An unknown id creates the channel, even if no set flag is given. Values whose flag is false keep
// their present setting.
void IntervalClient::SetLocalChannelMonitoring(int id, bool setVolume, float volume, bool setPan, float pan,
                                               bool setMute, bool mute, bool setSolo, bool solo) {
  LocalChannel* channel = FindOrAddLocalChannel(id);
  platform::LockGuard lock(m_localLock);
  if (setVolume) channel->m_volume = volume;
  if (setPan) channel->m_pan = pan;
  if (setMute) channel->m_mute = mute ? 1 : 0;
  if (!setSolo) return;
  channel->m_solo = solo ? 1 : 0;
  RecomputeLocalSolo();
}

// Local solo owns only the bit of value 2 in m_soloActive; the atomic or/and leave the other bits
// as they are. The whole list is scanned because clearing one channel's solo must not clear the
// bit while another is still soloed.
void IntervalClient::RecomputeLocalSolo() {
  bool anySolo = false;
  for (const auto& c : m_localChannels)
    if (c->m_solo) anySolo = true;
  if (anySolo)
    m_soloActive.fetch_or(2, std::memory_order_relaxed);
  else
    m_soloActive.fetch_and(~2, std::memory_order_relaxed);
}

double IntervalClient::GetLocalChannelPeak(int id) const {
  const LocalChannel* channel = FindLocalChannel(id);
  return channel ? channel->m_peak.load(std::memory_order_relaxed) : 0.0;
}

// Callback and user pointer change together under the lock, so the audio thread cannot pair one
// processor with the other's data. Unlike the monitoring settings, an unknown id is ignored here
// and creates nothing.
void IntervalClient::SetLocalChannelProcessor(int id, ChannelProcessCallback callback, void* user) {
  platform::LockGuard lock(m_localLock);
  LocalChannel* channel = FindLocalChannel(id);
  if (!channel) return;
  channel->m_processCallback = callback;
  channel->m_processUser = user;
}

void IntervalClient::GetLocalChannelProcessor(int id, ChannelProcessCallback* callback, void** user) const {
  const LocalChannel* channel = FindLocalChannel(id);
  if (callback) *callback = channel ? channel->m_processCallback : nullptr;
  if (user) *user = channel ? channel->m_processUser : nullptr;
}

// The GUI thread is the only writer of the list, so the run entry walks it
// without m_localLock; each queue has its own lock.
void IntervalClient::ClearLocalIntervals() {
  for (const auto& channel : m_localChannels) channel->ClearInterval();
}

// Empties each channel's queue in order, so the blocks queued before an end marker are encoded
// into the interval that the marker closes. *didWork becomes 0 once an item is taken and is
// otherwise left untouched.
void IntervalClient::RunUploads(int* didWork) {
  const int limit = m_maxLocalChannels.load(std::memory_order_relaxed);
  for (size_t i = 0; i < m_localChannels.size(); ++i) {
    LocalChannel* channel = m_localChannels[i].get();
    SampleBlockQueue& queue = channel->m_uploadQueue;
    SampleBlock* block;
    for (int item; (item = queue.TakeItem(&block)) != SampleBlockQueue::kEmpty;) {
      *didWork = 0;
      // Items are still taken when they cannot be sent, or the queue would keep growing. The limit
      // applies to the position in the list, not to m_id: with a limit of 2, the third channel is
      // dropped whatever its id.
      if (static_cast<int>(i) >= limit || !m_net) {
        queue.RecycleBlock(block);
        continue;
      }
      switch (item) {
        case SampleBlockQueue::kBlock:
          UploadBlock(channel, block);
          queue.RecycleBlock(block);
          break;
        case SampleBlockQueue::kEndOfInterval:
          UploadEndOfInterval(channel);
          break;
        case SampleBlockQueue::kStop:
          UploadStop(channel);
          break;
        default:
          break;
      }
    }
  }
}

// The new GUID must be in place first: the log line, the file names and the announcement below are
// all made from it.
void IntervalClient::StartUploadInterval(LocalChannel* channel) {
  channel->m_newInterval = 0;
  IntervalDownload& file = channel->m_intervalFile;
  net::RandomBytes(file.m_guid.bytes, 16);
  m_knownGuids.insert(file.m_guid);
  char guidText[33];
  file.m_guid.ToText(guidText);
  WriteLog(kClipLogLocalFormat, guidText, channel->m_id);

  const int save = m_saveLocalIntervals.load(std::memory_order_relaxed);
  const int rate = m_audio.SampleRate();
  // Finalises the previous interval's WAV, also when the setting has since dropped below 2 and no
  // new one follows.
  channel->m_intervalWav.reset();
  // From 1 up the encoded stream is kept, from 2 up a 24-bit mono WAV as well.
  if (save >= 1) {
    file.OpenForWriting(this, net::kFormatOggVorbis);
    if (save >= 2)
      channel->m_intervalWav =
          std::make_unique<WavFileWriter>(IntervalFilePath(m_workDir, file.m_guid, "wav"), 24, 1, rate, true);
  } else {
    // Keeping was switched off: the previous interval's file must not go on
    // receiving this interval's stream.
    file.Close();
  }

  channel->DropPendingBegin();
  channel->m_pendingBegin = net::ClientIntervalBegin::Build(file.m_guid, 0, net::kFormatOggVorbis, channel->m_id);
  // This reference keeps the message alive until SendUploadChunks has sent it or the interval is
  // dropped; DropPendingBegin releases it.
  if (channel->m_pendingBegin) channel->m_pendingBegin->AddRef();
}

void IntervalClient::UploadBlock(LocalChannel* channel, SampleBlock* block) {
  if (!channel->m_encoder) {
    // Remembers the rate the encoder was made with. A bitrate changed in mid-interval is noticed
    // by UploadEndOfInterval, so one stream never mixes two rates.
    channel->m_encoderBitrate = channel->m_bitrate;
    channel->m_encoder = std::make_unique<codec::VorbisStreamEncoder>(
        m_audio.SampleRate(), 1, channel->m_bitrate, static_cast<int>(net::RandomInt()));
  }
  // An interval starts with its first block, not at the boundary, so a channel that queues no
  // audio announces nothing.
  if (channel->m_newInterval) StartUploadInterval(channel);

  // The samples are mono 4-byte floats: a block of 1024 bytes holds 256 frames.
  const int frames = block->Bytes() / 4;
  const float* samples = block->Samples();
  if (channel->m_intervalWav && channel->m_intervalWav->IsOpen() && frames > 0)
    channel->m_intervalWav->WriteFrames(&samples, frames);
  if (frames > 0) channel->m_encoder->Encode(&samples, frames);
  SendUploadChunks(channel, false);
}

// Without `all`, chunks go out only while more than the threshold is waiting. With it, everything
// goes and the final chunk is flagged as last: 20000 unsent bytes leave as 9216, 9216 and 1568. If
// nothing is left, an empty chunk still carries the flag, so the interval gets its end. Needs an
// encoder to exist.
void IntervalClient::SendUploadChunks(LocalChannel* channel, bool all) {
  codec::VorbisStreamEncoder& encoder = *channel->m_encoder;
  const net::ChannelGuid& guid = channel->m_intervalFile.m_guid;
  do {
    const int unsent = encoder.OutputAvailable();
    // The comparison is strict: exactly 8192 bytes still wait before the announcement, while 8193
    // go out as one chunk. After that the lower threshold applies, since m_pendingBegin is then
    // null.
    if (!all && unsent <= (channel->m_pendingBegin ? kFirstChunkThreshold : kChunkThreshold)) break;
    const int length = unsent < kMaxChunk ? unsent : kMaxChunk;
    const unsigned char* chunk = encoder.Output();
    channel->m_intervalFile.Write(chunk, length);
    if (channel->m_pendingBegin) {
      if (m_debugLevel > 1) platform::DebugOutput("SEND BLOCK HEADER %s\n", guid.ToText().c_str());
      // The announcement has to precede the first data that carries its GUID. Dropping it
      // afterwards also keeps it from being sent twice.
      SendMessage(channel->m_pendingBegin);
      channel->DropPendingBegin();
    }
    const bool last = all && length == unsent;
    if (m_debugLevel > 1) platform::DebugOutput("SEND BLOCK %s%s %d bytes\n", guid.ToText().c_str(), last ? "end" : "", length);
    SendMessage(net::ClientIntervalWrite::Build(guid, last ? net::kIntervalWriteLast : 0, chunk, length));
    m_uploadSummary.bytes += length;
    if (last) ++m_uploadSummary.intervals;
    // The chunk points into the encoder's own buffer, so its bytes are given up only after the
    // file and the message have been served.
    encoder.TakeOutput(length);
    if (last) break;
  } while (true);
  encoder.CompactOutput();
}

// Finish must come before the sending, so that the encoder's remaining output is part of the last
// chunk, and Restart after it, to begin a new stream. The next block then draws a new GUID through
// m_newInterval.
void IntervalClient::UploadEndOfInterval(LocalChannel* channel) {
  if (channel->m_encoder) {
    channel->m_encoder->Finish();
    SendUploadChunks(channel, true);
    channel->m_encoder->Restart();
    // Dropping the encoder makes the next UploadBlock create one at the new bitrate; otherwise the
    // same encoder serves interval after interval.
    if (channel->m_bitrate != channel->m_encoderBitrate) channel->m_encoder.reset();
  }
  channel->m_newInterval = 1;
}

// Announces a default GUID with format 0 for this channel. It is sent at once, not held as
// m_pendingBegin, because no data follows that would take it along.
void IntervalClient::UploadStop(LocalChannel* channel) {
  net::ChannelGuid& guid = channel->m_intervalFile.m_guid;
  guid = net::ChannelGuid();
  SendMessage(net::ClientIntervalBegin::Build(guid, 0, 0, channel->m_id));
}

}  // namespace engine
