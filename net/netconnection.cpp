#include "net/netconnection.h"

#include "net/messages.h"
#include "net/tcpconnection.h"
#include "platform/clock.h"

namespace net {

NetConnection::NetConnection(TcpConnection* connection)
    : m_lastSendActivity(platform::NowSeconds()), m_lastReceive(m_lastSendActivity), m_connection(connection) {}

NetConnection::~NetConnection() {
  for (NetMessage* msg : m_sendQueue) msg->Release();
  m_sendQueue.clear();
  delete m_connection;
  if (m_receiveMessage) {
    m_receiveMessage->Release();  // unreferenced: this destroys it
  }
}

int NetConnection::Send(NetMessage* msg) {
  if (!msg) return 0;
  msg->AddRef();
  if (static_cast<int>(m_sendQueue.size()) >= kMaxQueued) {
    m_status = kQueueOverflow;
    msg->Release();
    return -1;
  }
  m_sendQueue.push_back(msg);
  return 0;
}

NetMessage* NetConnection::Run(int* didWork) {
  if (!m_connection || m_status != kAlive) return nullptr;
  m_connection->Run();
  const int64_t now = platform::NowSeconds();

  if (!m_sendQueue.empty()) {
    m_lastSendActivity = now;
  } else if (now > m_lastSendActivity + m_keepaliveInterval) {
    Send(BuildKeepalive());
    m_lastSendActivity = now;
  }

  while (m_connection->SendSpace() > 64 && !m_sendQueue.empty()) {
    NetMessage* head = m_sendQueue.front();
    if (didWork) *didWork = 0;
    if (m_sentOfHead < 0) {
      unsigned char header[kFrameHeaderSize];
      head->WriteHeader(header);
      m_connection->Write(header, kFrameHeaderSize);
      m_sentOfHead = 0;
    }
    const int remaining = head->GetSize() - m_sentOfHead;
    if (remaining > 0) {
      int n = m_connection->SendSpace();
      if (n > remaining) n = remaining;
      m_connection->Write(head->GetData() + m_sentOfHead, n);
      m_sentOfHead += n;
      continue;
    }
    head->Release();
    m_sendQueue.pop_front();
    m_sentOfHead = -1;
  }

  if (!m_receiveMessage) {
    m_receiveMessage = new NetMessage(kTypeNotRead);
    m_headerRead = false;
  }

  NetMessage* result = nullptr;
  while (m_connection->Available() > 0 && !result) {
    unsigned char area[8192];
    const int got = m_connection->Peek(area, sizeof area);
    int headerBytes = 0;
    if (!m_headerRead) {
      headerBytes = m_receiveMessage->ParseHeader(area, got);
      if (headerBytes < 0) {
        m_status = kBadFrame;
        break;
      }
      if (headerBytes == 0) break;
      m_headerRead = true;
    }
    const int taken = m_receiveMessage->AppendPayload(area + headerBytes, got - headerBytes);
    m_connection->Read(nullptr, headerBytes + taken);
    if (m_receiveMessage->Remaining() <= 0) {
      result = m_receiveMessage;
      m_receiveMessage = nullptr;
      m_headerRead = false;
    }
    if (didWork) *didWork = 0;
  }

  m_connection->Run();

  if (result) {
    m_lastReceive = now;
  } else if (now > m_lastReceive + 3 * static_cast<int64_t>(m_keepaliveInterval)) {
    m_status = kTimedOut;
  }
  return result;
}

int NetConnection::GetStatus() const {
  if (m_status != kAlive) return m_status;
  if (!m_connection) return kEnded;
  const int state = m_connection->GetState();
  return (state >= TcpConnection::kResolving && state <= TcpConnection::kConnected) ? kAlive : kEnded;
}

void NetConnection::RestartClocks() {
  m_lastSendActivity = platform::NowSeconds();
  m_lastReceive = m_lastSendActivity;
}

void NetConnection::Close() {
  if (m_connection) m_connection->Close(false);
}

}  // namespace net
