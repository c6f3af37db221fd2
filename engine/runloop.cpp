// The network run entry: the order of work of one Run() call, the login, and
// the handling of every message the server sends.

#include "engine/intervalclient.h"
#include "engine/intervalplayback.h"
#include "engine/remoteuser.h"
#include "engine/underrunnotes.h"
#include "net/messages.h"
#include "net/netconnection.h"
#include "net/passworddigest.h"
#include "platform/debug.h"

namespace engine {

int IntervalClient::Run() {
  RunOutputRecording();
  DestroyRetiredPlaybacks();
  FlushLog();
  PrintUnderrunNotes();

  int didWork = 1;
  if (m_net) {
    net::NetMessage* received = m_net->Run(&didWork);
    if (received) {
      net::MessageRef hold(received);
      if (HandleMessage(received) == 0) return 0;
    } else {
      // Every message that had come is handled.
      m_decodingThread.WakeForArrivals();
      if (m_net->GetStatus() != net::NetConnection::kAlive) {
        OnConnectionLost();
        return 1;
      }
    }
    // However many items of one user the message held, the server hears
    // that user's mask once.
    SendNotedUsermasks();
  }

  RunUploads(&didWork);
  return didWork;
}

// Returns 0 when Run() has to end at once (the server was rejected), else 1.
int IntervalClient::HandleMessage(net::NetMessage* msg) {
  // Only the auth challenge can return 0. A refused auth reply closes the connection but still
  // returns 1, and unknown message types are ignored.
  switch (msg->GetType()) {
    case net::kServerAuthChallenge:
      return HandleAuthChallenge(msg);
    case net::kServerAuthReply:
      HandleAuthReply(msg);
      break;
    case net::kServerConfigChange:
      HandleConfigChange(msg);
      break;
    case net::kServerUserInfoChange:
      HandleUserInfoChange(msg);
      break;
    case net::kServerIntervalBegin:
      HandleIntervalBegin(msg);
      break;
    case net::kServerIntervalWrite:
      HandleIntervalWrite(msg);
      break;
    case net::kChatMessage:
      HandleChat(msg);
      break;
    default:
      break;
  }
  return 1;
}

// Answers the challenge with the password digest. Both version limits are inclusive; a version
// outside them ends the login before any credentials are sent.
int IntervalClient::HandleAuthChallenge(net::NetMessage* msg) {
  net::ServerAuthChallenge challenge;
  if (challenge.Parse(msg) != net::kParseOk) return 1;

  if (challenge.protocolVersion < net::kProtocolVersionMin || challenge.protocolVersion > net::kProtocolVersionMax) {
    m_errorText = "server is incorrect protocol version";
    m_state = kLoginRefused;
    m_net->Close();
    return 0;
  }

  m_serverKeepalive = net::KeepaliveFromCapabilities(challenge.capabilities);
  uint32_t clientCaps = 0;
  if (challenge.licenseText) {
    // The license callback holds up this thread while the user reads, so the longer keepalive has
    // to be in place before it is called.
    m_net->SetKeepaliveInterval(net::NetConnection::kLicenseKeepalive);
    m_net->RestartClocks();
    // Without a callback, or when it returns false, the accepted bit stays clear; the login
    // message is sent all the same.
    if (m_licenseCallback && m_licenseCallback(m_licenseUser, challenge.licenseText))
      clientCaps |= net::kClientCapLicenseAccepted;
  }
  // The user may have read the license for minutes: the server's interval
  // counts from now, not from the challenge.
  m_net->SetKeepaliveInterval(m_serverKeepalive ? m_serverKeepalive : net::NetConnection::kDefaultKeepalive);
  m_net->RestartClocks();

  unsigned char digest[20];
  net::PasswordDigest(m_user.c_str(), m_pass.c_str(), challenge.challenge, digest);
  SendMessage(net::ClientAuthUser::Build(digest, m_user.c_str(), clientCaps, net::kProtocolVersion));
  // Lets OnConnectionLost report a connection that ends before the reply as a refused login.
  m_awaitingAuthReply = 1;
  return 1;
}

void IntervalClient::HandleAuthReply(net::NetMessage* msg) {
  net::ServerAuthReply reply;
  // Set before parsing so that the limit has a value even if Parse does not fill it in.
  reply.maxLocalChannels = net::kMaxUserChannels;
  if (reply.Parse(msg) != net::kParseOk) return;

  if (reply.result) {
    SendMessage(BuildChannelInfo());
    m_state = kLoggedIn;
    m_awaitingAuthReply = 0;
    m_maxLocalChannels = reply.maxLocalChannels;
    // The server's text replaces the user name, so m_user may differ afterwards from the name sent
    // at login.
    if (reply.text) m_user = reply.text;
  } else {
    if (reply.text) m_errorText = reply.text;
    m_state = kLoginRefused;
    m_net->Close();
  }
}

void IntervalClient::HandleConfigChange(net::NetMessage* msg) {
  net::ServerConfigChange change;
  if (change.Parse(msg) != net::kParseOk) return;
  // A tempo or interval length of 0 cannot make an interval: the clock
  // keeps the tempo it has.
  if (change.bpm == 0 || change.bpi == 0) return;
  QueueTempoChange(change.bpm, change.bpi);
  m_audio.SetClockRunning(true);
}

void IntervalClient::HandleChat(net::NetMessage* msg) {
  if (!m_chatCallback) return;
  net::ChatMessage chat;
  if (chat.Parse(msg) != net::kParseOk) return;
  m_chatCallback(m_chatUser, this, chat.fields, 5);
}

void IntervalClient::HandleIntervalBegin(net::NetMessage* msg) {
  net::ServerIntervalBegin begin;
  if (begin.Parse(msg) != net::kParseOk) return;
  if (begin.channelIndex < 0 || begin.channelIndex >= kMaxRemoteChannels) return;
  RemoteUser* user = FindRemoteUser(begin.userName);
  if (!user) return;

  // The zero guid is tested first, so the format does not matter for a silent interval. A real
  // guid with a nonzero format starts a download; with format 0 it goes to PlaceStoredInterval.
  if (begin.guid.IsZero()) {
    // The channel has nothing for this interval: its pending slot goes quiet.
    PlaceInPendingSlot(user, begin.channelIndex, nullptr);
  } else if (begin.format != 0) {
    if (m_debugLevel > 1) platform::DebugOutput("RECV BLOCK %s\n", begin.guid.ToText().c_str());
    StartDownload(user, begin.channelIndex, begin.guid, begin.format);
  } else {
    PlaceStoredInterval(user, begin.channelIndex, begin.guid);
  }
}

// The message names no user or channel here: the guid alone ties its data to the download that
// HandleIntervalBegin started.
void IntervalClient::HandleIntervalWrite(net::NetMessage* msg) {
  net::ServerIntervalWrite write;
  if (write.Parse(msg) != net::kParseOk) return;
  WriteDownload(write.guid, write.flags, write.data, write.dataLength);
}

void IntervalClient::OnConnectionLost() {
  m_audio.SetClockRunning(false);
  if (m_awaitingAuthReply) m_state = kLoginRefused;
  if (m_state >= kSessionStateFirst && m_state <= kSessionStateLast) m_state = kDisconnected;
  if (m_state == kConnecting) m_state = kCouldNotConnect;
}

}  // namespace engine
