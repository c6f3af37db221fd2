/*
 * Sends queued messages as frames over one TcpConnection and cuts the received bytes back into
 * messages. Run lets the TCP side move bytes, drains the queue by copying into the send ring or by
 * handing message memory straight to the socket, takes at most one complete message from the
 * receive ring, and runs the TCP side again. Both send routes work on the head of the queue:
 * m_sentOfHead and m_headFrameSent record how far it has gone, and at most one of them marks a
 * frame under way. A negative m_status makes later Runs do nothing.
 */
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
  // Taken before the overflow test, so that the Release there destroys a freshly built message,
  // whose count is 0, instead of leaking it.
  msg->AddRef();
  if (static_cast<int>(m_sendQueue.size()) >= kMaxQueued) {
    m_status = kQueueOverflow;
    msg->Release();
    return -1;
  }
  m_sendQueue.push_back(msg);
  m_queuedBytes += kFrameHeaderSize + msg->GetSize();
  // A size of 1 means the queue was empty until now. The watcher can also be called from inside
  // Run, which queues its keepalive through here.
  if (m_sendQueue.size() == 1 && m_queueWatcher) m_queueWatcher(m_queueWatcherContext);
  return 0;
}

NetMessage* NetConnection::Run(int* didWork) {
  if (!m_connection || m_status != kAlive) return nullptr;
  const int receiveLimit = m_receiveHeld ? 0 : -1;
  m_connection->Run(-1, receiveLimit);
  const int64_t now = platform::NowSeconds();

  // Waiting output counts as activity, so a keepalive is queued only after the line has been idle.
  // It is queued before the send step below and can leave in this same Run.
  if (!m_sendQueue.empty()) {
    m_lastSendActivity = now;
  } else if (now > m_lastSendActivity + m_keepaliveInterval) {
    Send(BuildKeepalive());
    m_lastSendActivity = now;
  }

  if (m_sendHeld) {
    // The owner lifts the hold once the queue is worth a send.
  } else if (m_gather) {
    while (!m_sendQueue.empty() && SendGathered(didWork)) {
    }
  } else {
    PumpIntoRing(didWork);
  }

  if (!m_receiveMessage) {
    m_receiveMessage = new NetMessage(kTypeNotRead);
    m_headerRead = false;
  }

  NetMessage* result = nullptr;
  while (!m_receiveHeld && m_connection->Available() > 0 && !result) {
    unsigned char area[8192];
    const int got = m_connection->Peek(area, sizeof area);
    int headerBytes = 0;
    if (!m_headerRead) {
      headerBytes = m_receiveMessage->ParseHeader(area, got);
      if (headerBytes < 0) {
        m_status = kBadFrame;
        break;
      }
      // Fewer than 5 bytes have arrived. They were only peeked, so they stay in the ring and are
      // parsed again once more have come.
      if (headerBytes == 0) break;
      m_headerRead = true;
    }
    // Takes no more than this frame still lacks; bytes of the next frame stay in the ring. A
    // 16384-byte payload needs several rounds, since the first brings at most 8187 bytes after the
    // header, and m_headerRead carries the state over to later Runs.
    const int taken = m_receiveMessage->AppendPayload(area + headerBytes, got - headerBytes);
    m_connection->Read(nullptr, headerBytes + taken);
    if (m_receiveMessage->Remaining() <= 0) {
      result = m_receiveMessage;
      m_receiveMessage = nullptr;
      m_headerRead = false;
    }
    if (didWork) *didWork = 0;
  }

  // Offers the socket what was just copied into the send ring and refills the receive ring where
  // the loop made room.
  m_connection->Run(-1, receiveLimit);

  // Only a complete message restarts the clock, not the bytes of a partial one. With an interval
  // of 3 and the last message at second 100, the time-out is declared from second 110.
  if (result || m_receiveHeld) {
    m_lastReceive = now;
  } else if (now > m_lastReceive + 3 * static_cast<int64_t>(m_keepaliveInterval)) {
    m_status = kTimedOut;
  }
  return result;
}

void NetConnection::PumpIntoRing(int* didWork) {
  // A frame begun by a gathered send goes on from where the socket left it.
  if (m_headFrameSent > 0 && !m_sendQueue.empty()) {
    NetMessage* head = m_sendQueue.front();
    if (m_headFrameSent < kFrameHeaderSize) {
      if (m_connection->SendSpace() <= 64) return;
      unsigned char header[kFrameHeaderSize];
      head->WriteHeader(header);
      m_connection->Write(header + m_headFrameSent, kFrameHeaderSize - m_headFrameSent);
      m_headFrameSent = kFrameHeaderSize;
    }
    // The two counters differ by the header: 105 bytes of the frame sent means 100 of the payload.
    // With 3 sent, the 2 missing header bytes were written above and the payload starts at 0.
    m_sentOfHead = m_headFrameSent - kFrameHeaderSize;
    m_headFrameSent = 0;
  }
  // The margin of 64 guarantees that the 5-byte header fits whole, so a header is never split by a
  // full ring.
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
    m_queuedBytes -= kFrameHeaderSize + head->GetSize();
    head->Release();
    m_sendQueue.pop_front();
    m_sentOfHead = -1;
  }
}

bool NetConnection::SendGathered(int* didWork) {
  // A frame the ring holds part of must leave through the ring.
  if (m_sentOfHead >= 0) {
    PumpIntoRing(didWork);
    return false;
  }
  constexpr int kMaxFrames = 32;
  platform::SendPiece pieces[2 * kMaxFrames];
  unsigned char headers[kMaxFrames][kFrameHeaderSize];
  int count = 0, frames = 0, wanted = 0;
  for (auto it = m_sendQueue.begin(); it != m_sendQueue.end() && frames < kMaxFrames; ++it, ++frames) {
    NetMessage* msg = *it;
    msg->WriteHeader(headers[frames]);
    // Only the first frame can be partly sent. For a payload of 100 with 25 bytes of the frame
    // gone, the header piece is dropped and the payload piece starts at 20 with 80 bytes left.
    const int skip = frames == 0 ? m_headFrameSent : 0;
    if (skip < kFrameHeaderSize) pieces[count++] = {headers[frames] + skip, kFrameHeaderSize - skip};
    const int payloadSkip = skip > kFrameHeaderSize ? skip - kFrameHeaderSize : 0;
    if (msg->GetSize() > payloadSkip) pieces[count++] = {msg->GetData() + payloadSkip, msg->GetSize() - payloadSkip};
    wanted += kFrameHeaderSize + msg->GetSize() - skip;
  }
  int sent = m_connection->SendGather(pieces, count);
  if (sent <= 0) return false;
  if (didWork) *didWork = 0;
  // Walks the sent bytes over the queue, releasing each message only when its whole frame has
  // gone; the remainder is kept in m_headFrameSent for the next send.
  while (sent > 0) {
    NetMessage* head = m_sendQueue.front();
    const int left = kFrameHeaderSize + head->GetSize() - m_headFrameSent;
    if (sent < left) {
      m_headFrameSent += sent;
      break;
    }
    sent -= left;
    m_queuedBytes -= kFrameHeaderSize + head->GetSize();
    head->Release();
    m_sendQueue.pop_front();
    m_headFrameSent = 0;
  }
  // Short of what was offered: the socket is full for now.
  return sent == 0 && m_headFrameSent == 0 && wanted > 0 && !m_connection->WriteBlocked();
}

int NetConnection::GetStatus() const {
  if (m_status != kAlive) return m_status;
  if (!m_connection) return kEnded;
  const int state = m_connection->GetState();
  return (state >= TcpConnection::kResolving && state <= TcpConnection::kConnected) ? kAlive : kEnded;
}

void NetConnection::SetReceiveHeld(bool held) {
  m_receiveHeld = held;
  // The held time was the reader's, not a silence of the peer.
  m_lastReceive = platform::NowSeconds();
}

void NetConnection::RestartClocks() {
  m_lastSendActivity = platform::NowSeconds();
  m_lastReceive = m_lastSendActivity;
}

// The added second matches the strict comparisons in Run: last activity at 100 and an interval of
// 3 give a keepalive at 104. With messages queued no keepalive can fall due, which leaves the
// time-out.
int64_t NetConnection::NextDueSeconds() const {
  const int64_t timeout = m_lastReceive + 3 * static_cast<int64_t>(m_keepaliveInterval) + 1;
  if (!m_sendQueue.empty()) return timeout;
  const int64_t keepalive = m_lastSendActivity + m_keepaliveInterval + 1;
  return keepalive < timeout ? keepalive : timeout;
}

void NetConnection::Close() {
  if (!m_connection) return;
  m_sendHeld = false;
  // A graceful close waits only for the bytes in the ring: what is still
  // queued goes there first, as far as it fits.
  if (m_gather) {
    // SendGather refuses once the connection is closing, so from here on the queue can leave only
    // through the ring, including the rest of a half-sent frame.
    m_gather = false;
    PumpIntoRing(nullptr);
  }
  m_connection->Close(false);
}

}  // namespace net
