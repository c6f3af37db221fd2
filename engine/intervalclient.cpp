// State and lifecycle of the engine: construction, reset, connecting and
// tearing down a session, the public status and the clock read-outs.
#include "engine/intervalclient.h"

#include <cstdlib>
#include <cstring>

#include "net/hostresolver.h"
#include "net/messages.h"
#include "net/netconnection.h"
#include "net/random.h"
#include "net/tcpconnection.h"
#include "platform/debug.h"

namespace engine {

// Only the constructor and Connect() zero the elapsed counters; Reset() leaves them alone, because
// it also runs at the end of Disconnect(), after which they must stay readable.
IntervalClient::IntervalClient() : m_resolver(new net::HostResolver(kResolverEntries)) {
  net::AddStartupEntropy();
  Reset();
  m_elapsedMs = 0;
  m_elapsedSamples = 0;
}

// Teardown order matters: the connection was given m_resolver, so it is deleted before the
// resolver. The local channels survive Disconnect(), so this is where the remaining ones are
// freed; the list is emptied under the lock and the channels are deleted after it is released.
IntervalClient::~IntervalClient() {
  delete m_net;
  m_net = nullptr;
  delete m_resolver;
  CloseRecordings();
  if (m_logFile) {
    WriteLog("%s", kClipLogEndLine);
    SetLogFile(nullptr);
  }
  RemoveAllRemoteUsers();
  DestroyRetiredPlaybacks();
  DestroyDownloads();
  ClearLocalIntervals();
  std::vector<LocalChannel*> channels;
  {
    platform::LockGuard lock(m_localLock);
    channels.swap(m_localChannels);
  }
  for (LocalChannel* channel : channels) delete channel;
  m_outputQueue.Clear();
}

void IntervalClient::Reset() {
  m_maxLocalChannels = net::kMaxUserChannels;
  {
    platform::LockGuard lock(m_tempoLock);
    m_pendingBpm = 120;
    m_pendingBpi = 32;
    // The default tempo is itself left pending, so IsTempoChangePending() is true right after a
    // reset.
    m_tempoChangePending = 1;
  }
  m_activeBpm = 120;
  m_activeBpi = 32;
  m_clockRunning = 0;
  // Clears only bit 0, the remote solo. Local channels and their solo flags outlive a session, so
  // bit 1 must stay: 3 becomes 2, where a plain store of 0 would lose the local solo.
  m_soloActive.fetch_and(~1, std::memory_order_relaxed);
  m_outputPeak = 0.0;
  m_serverKeepalive = 0;
  m_state = kIdle;
  m_awaitingAuthReply = 0;
  m_intervalLength = 1000;
  // -1 marks that no interval has begun: HasIntervalStarted() is false while GetIntervalPosition()
  // reports 0.
  m_intervalPos = -1;
  m_samplesPerBeat = 0;
  m_clickPos = 0;
  m_clickAccent = 0;
  m_beatCountdown = 0.0;
  platform::LockGuard lock(m_localLock);
  for (LocalChannel* channel : m_localChannels) channel->m_peak = 0.0;
}

void IntervalClient::Connect(const char* host, const char* user, const char* pass) {
  Disconnect();
  m_recordingFailure.clear();
  // Must follow Disconnect(): playbacks count into these tallies from the audio thread, and they
  // have to be gone before the tallies are freed.
  m_tallies.clear();
  m_uploadSummary = UploadSummary();
  m_elapsedMs = 0;
  m_elapsedSamples = 0;
  m_host = host ? host : "";
  m_user = user ? user : "";
  m_pass = pass ? pass : "";

  std::string hostName = m_host;
  int port = kDefaultPort;
  // Splits at the first colon: "host:2050" yields port 2050 and the name "host". A port that atoi
  // reads as 0, as in "host:" or "host:abc", falls back to kDefaultPort. m_host keeps the text as
  // passed, port included.
  const size_t colon = hostName.find(':');
  if (colon != std::string::npos) {
    port = std::atoi(hostName.c_str() + colon + 1);
    if (port == 0) port = kDefaultPort;
    hostName.resize(colon);
  }

  auto* tcp = new net::TcpConnection(net::TcpConnection::kGivenResolver, kBufferSize, kBufferSize, m_resolver);
  tcp->Open(hostName.c_str(), static_cast<uint16_t>(port));
  m_net = new net::NetConnection(tcp);
  m_net->SetKeepaliveInterval(net::NetConnection::kDefaultKeepalive);
  m_state = kConnecting;
}

// Works without a session too, since deleting a null m_net does nothing; Connect() relies on that
// and calls it unconditionally. The tallies, upload summary and elapsed counters are left for the
// end-of-session read-outs.
void IntervalClient::Disconnect() {
  // The audio thread queues uploads only while the clock runs, and checks
  // that under m_localLock: once the lock has been passed here, nothing of
  // this session can reach the upload queues after they are cleared (and
  // go out to the next server).
  m_clockRunning = 0;
  { platform::LockGuard barrier(m_localLock); }
  m_errorText.clear();
  m_host.clear();
  m_user.clear();
  m_pass.clear();
  delete m_net;
  m_net = nullptr;
  RemoveAllRemoteUsers();
  DestroyRetiredPlaybacks();
  DestroyDownloads();
  ClearLocalIntervals();
  m_outputQueue.Clear();
  // Sets m_state to kIdle, so a deliberate disconnect reads as kStatusNotConnected, not
  // kStatusDisconnected.
  Reset();
}

int IntervalClient::GetStatus() const {
  switch (m_state) {
    case kIdle:
    case kConnecting:
      return kStatusNotConnected;
    case kCouldNotConnect:
      return kStatusCannotConnect;
    case kLoginRefused:
      return kStatusAuthRefused;
    case kDisconnected:
      return kStatusDisconnected;
    // Takes in the whole range kSessionStateFirst to kSessionStateLast, so kLoggedIn (2) and the
    // state before it both report connected.
    default:
      return kStatusConnected;
  }
}

// The two values are loaded separately, so around a boundary they may belong to different
// intervals; a caller computing a fraction should clamp it.
void IntervalClient::GetIntervalPosition(int* pos, int* length) const {
  if (length) *length = m_intervalLength.load(std::memory_order_relaxed);
  if (pos) {
    const int p = m_intervalPos.load(std::memory_order_relaxed);
    *pos = p < 0 ? 0 : p;
  }
}

// Adds the samples not yet counted in m_elapsedMs: 5000 ms plus 24000 samples at 48000 Hz gives
// 5500. The 32-bit product holds up to 4,294,967 samples. A zero rate returns the milliseconds
// alone, avoiding a division by zero.
unsigned IntervalClient::GetElapsedMs() const {
  const unsigned ms = static_cast<unsigned>(m_elapsedMs.load(std::memory_order_relaxed));
  const unsigned rate = static_cast<unsigned>(m_sampleRate.load(std::memory_order_relaxed));
  if (rate == 0) return ms;
  return ms + static_cast<unsigned>(m_elapsedSamples.load(std::memory_order_relaxed)) * 1000u / rate;
}

// One lock covers both numbers and the flag, so a reader holding it never sees a new bpm with an
// old bpi. A second call before the change is applied replaces the first.
void IntervalClient::QueueTempoChange(int bpm, int bpi) {
  platform::LockGuard lock(m_tempoLock);
  m_pendingBpm = bpm;
  m_pendingBpi = bpi;
  m_tempoChangePending = 1;
}

void IntervalClient::GetActiveTempo(int* bpm, int* bpi) const {
  if (bpm) *bpm = m_activeBpm.load(std::memory_order_relaxed);
  if (bpi) *bpi = m_activeBpi.load(std::memory_order_relaxed);
}

bool IntervalClient::IsTempoChangePending() const {
  platform::LockGuard lock(m_tempoLock);
  return m_tempoChangePending != 0;
}

bool IntervalClient::TakeUserListChanged() {
  if (!m_userListChanged) return false;
  m_userListChanged = 0;
  return true;
}

void IntervalClient::SendChatMessage(const char* f1, const char* f2, const char* f3, const char* f4,
                                     const char* f5) {
  if (!m_net) return;
  SendMessage(net::ChatMessage::Build(f1, f2, f3, f4, f5));
}

// Takes over msg on every path, so the caller must not touch it afterwards. Without a connection,
// the temporary reference is what frees it.
void IntervalClient::SendMessage(net::NetMessage* msg) {
  if (!m_net || !msg) {
    // Built but not queued: the builder's message has no reference yet.
    net::MessageRef drop(msg);
    return;
  }
  m_net->Send(msg);
}

// ---- Local channels ----------------------------------------------------------

void IntervalClient::SetLocalChannelInfo(int id, const char* name, bool setSource, int source, bool setBitrate,
                                         int bitrate, bool setBroadcast, bool broadcast) {
  // Done before locking, because adding a new channel takes m_localLock itself.
  LocalChannel* channel = FindOrAddLocalChannel(id);
  // Only the GUI thread reads the name; the copy is made before the lock and
  // the old one freed after it.
  std::string newName = name ? name : "";
  platform::LockGuard lock(m_localLock);
  // A null name keeps the current one, while "" clears it. newName is declared before the guard
  // and so destroyed after it, which puts the freeing of the old text outside the lock.
  if (name) channel->m_name.swap(newName);
  if (setSource) channel->m_source = source;
  if (setBitrate) channel->m_bitrate = bitrate;
  if (setBroadcast) channel->m_broadcast = broadcast ? 1 : 0;
}

// The returned text belongs to the channel: it is good only until the channel is renamed or
// deleted. For an unknown id the result is nullptr and the outputs are left untouched.
const char* IntervalClient::GetLocalChannelInfo(int id, int* source, int* bitrate, bool* broadcast) const {
  const LocalChannel* c = FindLocalChannel(id);
  if (!c) return nullptr;
  if (source) *source = c->m_source;
  if (bitrate) *bitrate = c->m_bitrate;
  if (broadcast) *broadcast = c->m_broadcast != 0;
  return c->m_name.c_str();
}

// Callers walk positions from 0 until -1 comes back. Deleting a channel moves the later ones down
// by one, so a walk that deletes must not advance past the gap.
int IntervalClient::EnumLocalChannels(int position) const {
  if (position < 0 || position >= static_cast<int>(m_localChannels.size())) return -1;
  return m_localChannels[position]->m_id;
}

void IntervalClient::DeleteLocalChannel(int id) {
  LocalChannel* removed = nullptr;
  {
    platform::LockGuard lock(m_localLock);
    for (auto it = m_localChannels.begin(); it != m_localChannels.end(); ++it) {
      if ((*it)->m_id == id) {
        removed = *it;
        m_localChannels.erase(it);
        break;
      }
    }
    // A soloed channel that goes must not leave every other channel silenced.
    if (removed) RecomputeLocalSolo();
  }
  // Once erased under the lock, the channel can no longer be found through the list, so it is
  // freed without holding up the audio thread. For an unknown id this deletes nullptr, which does
  // nothing.
  delete removed;
}

// The message comes back without a reference, so it has to go to SendMessage(), which queues or
// drops it.
net::NetMessage* IntervalClient::BuildChannelInfo() const {
  net::ClientSetChannelInfo::Builder builder(4);
  for (const LocalChannel* c : m_localChannels) builder.Add(c->m_name.c_str(), 0, 0, 0);
  return builder.Take();
}

void IntervalClient::NotifyLocalChannels() {
  if (m_net) SendMessage(BuildChannelInfo());
}

void IntervalClient::NoteRecordingFailure(const std::string& path, int error) {
  // An empty string means no failure so far; later failures return here until Connect() clears it.
  // The error is an errno value, as strerror expects.
  if (!m_recordingFailure.empty()) return;
  m_recordingFailure = path + ": " + std::strerror(error);
  platform::DebugOutput("Recording failed: %s\n", m_recordingFailure.c_str());
}

}  // namespace engine
