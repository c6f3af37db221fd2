// State and lifecycle of the engine: construction, reset, connecting and
// tearing down a session, the public status and the clock read-outs.
#include "engine/intervalclient.h"

#include <cstdlib>
#include <cstring>

#include "codec/vorbissetupcache.h"
#include "engine/intervaldownload.h"
#include "engine/localchannel.h"
#include "engine/oggrecording.h"
#include "engine/remoteuser.h"
#include "engine/sessionfiles.h"
#include "engine/wavfilewriter.h"
#include "net/hostresolver.h"
#include "net/messages.h"
#include "net/netconnection.h"
#include "net/random.h"
#include "net/tcpconnection.h"
#include "platform/debug.h"

namespace engine {

IntervalClient::IntervalClient()
    : m_outputOggRecording(std::make_unique<OggRecording>()),
      m_resolver(std::make_unique<net::HostResolver>(kResolverEntries)),
      m_headerLibrary(std::make_shared<codec::VorbisHeaderLibrary>()) {
  net::AddStartupEntropy();
  Reset();
  m_audio.ResetElapsed();
}

IntervalClient::~IntervalClient() {
  // The connection goes before the resolver it uses; neither waits for a
  // look-up in flight.
  m_net.reset();
  m_resolver.reset();
  CloseRecordings();
  if (m_logFile) {
    WriteLog("%s", kClipLogEndLine);
    SetLogFile(nullptr);
  }
  // Every playback is destroyed here, while the decoding thread that serves
  // them is still there.
  RemoveAllRemoteUsers();
  DestroyRetiredPlaybacks();
  DestroyDownloads();
  ClearLocalIntervals();
  std::vector<std::unique_ptr<LocalChannel>> channels;
  {
    platform::LockGuard lock(m_localLock);
    channels.swap(m_localChannels);
  }
  channels.clear();
  m_outputQueue.Clear();
}

void IntervalClient::Reset() {
  m_maxLocalChannels = net::kMaxUserChannels;
  m_audio.Reset();
  m_soloActive.fetch_and(~1, std::memory_order_relaxed);
  m_serverKeepalive = 0;
  m_state = kIdle;
  m_awaitingAuthReply = 0;
  platform::LockGuard lock(m_localLock);
  for (const auto& channel : m_localChannels) channel->m_peak = 0.0;
}

void IntervalClient::Connect(const char* host, const char* user, const char* pass) {
  Disconnect();
  m_recordingFailure.clear();
  m_tallies.clear();
  m_uploadSummary = UploadSummary();
  m_audio.ResetElapsed();
  m_host = host ? host : "";
  m_user = user ? user : "";
  m_pass = pass ? pass : "";

  std::string hostName = m_host;
  int port = kDefaultPort;
  const size_t colon = hostName.find(':');
  if (colon != std::string::npos) {
    port = std::atoi(hostName.c_str() + colon + 1);
    if (port == 0) port = kDefaultPort;
    hostName.resize(colon);
  }

  auto* tcp = new net::TcpConnection(net::TcpConnection::kGivenResolver, kBufferSize, kBufferSize, m_resolver.get());
  tcp->Open(hostName.c_str(), static_cast<uint16_t>(port));
  // The connection owns the TCP connection from here on.
  m_net = std::make_unique<net::NetConnection>(tcp);
  m_net->SetKeepaliveInterval(net::NetConnection::kDefaultKeepalive);
  m_state = kConnecting;
}

void IntervalClient::Disconnect() {
  // The audio thread queues uploads only while the clock runs, and checks
  // that under m_localLock: once the lock has been passed here, nothing of
  // this session can reach the upload queues after they are cleared (and
  // go out to the next server).
  m_audio.SetClockRunning(false);
  { platform::LockGuard barrier(m_localLock); }
  m_errorText.clear();
  m_host.clear();
  m_user.clear();
  m_pass.clear();
  m_net.reset();
  RemoveAllRemoteUsers();
  DestroyRetiredPlaybacks();
  DestroyDownloads();
  ClearLocalIntervals();
  m_outputQueue.Clear();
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

void IntervalClient::GetIntervalPosition(int* pos, int* length) const {
  if (length) *length = m_audio.IntervalLength();
  if (pos) {
    const int p = m_audio.IntervalPos();
    *pos = p < 0 ? 0 : p;
  }
}

unsigned IntervalClient::GetElapsedMs() const { return m_audio.ElapsedMs(); }

void IntervalClient::QueueTempoChange(int bpm, int bpi) { m_audio.QueueTempoChange(bpm, bpi); }

void IntervalClient::GetActiveTempo(int* bpm, int* bpi) const {
  if (bpm) *bpm = m_audio.ActiveBpm();
  if (bpi) *bpi = m_audio.ActiveBpi();
}

bool IntervalClient::IsTempoChangePending() const { return m_audio.IsTempoChangePending(); }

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

int IntervalClient::EnumLocalChannels(int position) const {
  if (position < 0 || position >= static_cast<int>(m_localChannels.size())) return -1;
  return m_localChannels[static_cast<size_t>(position)]->m_id;
}

void IntervalClient::DeleteLocalChannel(int id) {
  std::unique_ptr<LocalChannel> removed;
  {
    platform::LockGuard lock(m_localLock);
    for (auto it = m_localChannels.begin(); it != m_localChannels.end(); ++it) {
      if ((*it)->m_id == id) {
        removed = std::move(*it);
        m_localChannels.erase(it);
        break;
      }
    }
    // A soloed channel that goes must not leave every other channel silenced.
    if (removed) RecomputeLocalSolo();
  }
  // Destroyed here, unlocked.
}

net::NetMessage* IntervalClient::BuildChannelInfo() const {
  net::ClientSetChannelInfo::Builder builder(4);
  for (const auto& c : m_localChannels) builder.Add(c->m_name.c_str(), 0, 0, 0);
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
