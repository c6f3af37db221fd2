/*
 * Drives one engine session from connect to end. A caller alternates Pump, which runs the engine
 * until it is out of work, with its own timer or WaitForWork. The audio thread joins in through
 * NoteAudioBlock, sharing just the two atomics and the wake-up with the waiting thread. Two plain
 * flags pass between Pump and WaitForWork so that a ready socket without work does not make the
 * loop spin.
 */
#include "client/sessiondriver.h"

#include "client/sessionmanager.h"
#include "client/statustext.h"
#include "engine/intervalclient.h"
#include "net/netconnection.h"
#include "net/tcpconnection.h"
#include "platform/socket.h"

namespace guiclient {

SessionDriver::SessionDriver(engine::IntervalClient& client, const SessionSettings& settings, int* runGuard)
    : m_client(client), m_settings(settings), m_runGuard(runGuard ? runGuard : &m_ownGuard) {}

void SessionDriver::SetUp(int saveLocalIntervals) {
  m_client.m_autoSubscribe = 1;
  m_client.m_saveLocalIntervals = saveLocalIntervals;
}

bool SessionDriver::Connect(const std::string& server, const std::string& user, const std::string& password,
                            bool record, int deviceRate, int deviceOutputs) {
  m_client.Connect(server.c_str(), user.c_str(), password.c_str());
  return !record || startSession(&m_client, m_settings, deviceRate, deviceOutputs);
}

bool SessionDriver::Pump() {
  if (*m_runGuard) return false;
  *m_runGuard = 1;
  bool worked = false;
  while (m_client.Run() == 0) worked = true;
  *m_runGuard = 0;
  // If the socket ended the last wait and this pump found nothing to do, the next wait ignores the
  // socket and relies on audio blocks and the timeout.
  m_socketIdleWake = m_lastWakeBySocket && !worked;
  m_lastWakeBySocket = false;
  return worked;
}

std::string SessionDriver::End() {
  if (!in_session) {
    m_client.Disconnect();
    return "";
  }
  // The returned path may no longer exist, since endSession removes a folder that ends up empty.
  const std::string dir = g_sessionDir;
  endSession(&m_client, m_settings);
  return dir;
}

bool SessionDriver::StatusLine(std::string* text) const {
  if (m_client.GetStatus() == engine::IntervalClient::kStatusConnected && !ServerTempoInForce(m_client)) return false;
  *text = StatusLineText(m_client);
  return true;
}

bool SessionDriver::IsOver(int status) {
  return status == engine::IntervalClient::kStatusCannotConnect ||
         status == engine::IntervalClient::kStatusAuthRefused || status == engine::IntervalClient::kStatusDisconnected;
}

void SessionDriver::WaitForWork(int maxMs) {
  // Announce the wait before looking at the block count: a block counted
  // after this look finds m_waiting set and wakes the wait.
  m_waiting.store(true);
  const unsigned blocks = m_blocks.load();
  // A block arrived since the last wait, perhaps during the pump, so return without sleeping and
  // let the caller pump again.
  if (blocks != m_blocksSeen) {
    m_blocksSeen = blocks;
    m_waiting.store(false);
    return;
  }
  int socket = platform::kInvalidSocket;
  bool wantRead = false, wantWrite = false;
  const net::NetConnection* net = m_client.GetNet();
  const net::TcpConnection* tcp = net ? net->GetConnection() : nullptr;
  if (tcp && !m_socketIdleWake) {
    const int state = tcp->GetState();
    if (state == net::TcpConnection::kConnecting || state == net::TcpConnection::kConnected ||
        state == net::TcpConnection::kClosing) {
      socket = tcp->GetSocket();
      wantRead = state != net::TcpConnection::kConnecting;
      // Writable matters only with bytes to send, or to see a connect finish.
      wantWrite = state == net::TcpConnection::kConnecting || tcp->SendHeld() > 0 || net->QueuedCount() > 0;
    }
  }
  m_socketIdleWake = false;
  const int ended = m_wake.Wait(socket, wantRead, wantWrite, maxMs);
  m_waiting.store(false);
  // Blocks counted during the wait are marked as seen, because the pump that follows handles them.
  m_blocksSeen = m_blocks.load();
  m_lastWakeBySocket = (ended & platform::WakeUp::kSocketReady) != 0;
}

void SessionDriver::NoteAudioBlock() {
  m_blocks.fetch_add(1);
  // Counting comes before this test, so either the waiter sees the new count or this thread sees
  // m_waiting set. The exchange lets just the first of several blocks in one wait notify.
  if (m_waiting.exchange(false)) m_wake.Notify();
}

}  // namespace guiclient
