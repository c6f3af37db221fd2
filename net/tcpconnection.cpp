/*
 * Drives one non-blocking TCP connection through resolving, connecting, transfer and closing, with
 * a ring buffer for each direction. Open only prepares the socket and the address; repeated calls
 * to Run do the rest, one state step at a time, and callers exchange bytes with the rings through
 * Write, Peek and Read. The send ring is kept as a read position and a count, the receive ring as
 * a write position and a count, and the opposite end is derived from these. SendGather bypasses
 * the send ring and therefore works only while that is empty.
 */
#include "net/tcpconnection.h"

#include <cstring>

#include "net/hostresolver.h"

namespace net {

// Sizes below 1 become 1, so the rings always have storage. Without a resolver only dotted
// addresses can be opened; a host name fails in Run.
TcpConnection::TcpConnection(ResolverChoice choice, int sendSize, int receiveSize, HostResolver* resolver)
    : m_receiveBuffer(new unsigned char[receiveSize > 0 ? receiveSize : 1]()),
      m_receiveSize(receiveSize > 0 ? receiveSize : 1),
      m_sendBuffer(new unsigned char[sendSize > 0 ? sendSize : 1]()),
      m_sendSize(sendSize > 0 ? sendSize : 1),
      m_resolver(choice == kOwnResolver ? new HostResolver(64) : choice == kGivenResolver ? resolver : nullptr),
      m_ownsResolver(choice == kOwnResolver) {}

TcpConnection::~TcpConnection() {
  platform::SocketShutdownClose(m_socket);
  delete[] m_receiveBuffer;
  delete[] m_sendBuffer;
  if (m_ownsResolver) delete m_resolver;
}

void TcpConnection::Open(const char* hostName, uint16_t port) {
  // Must come first: it drops the old socket and ring contents, and it also clears the port and
  // host name that are set below.
  Close(true);
  m_port = port;
  m_socket = platform::SocketCreateTcp();
  if (m_socket == platform::kInvalidSocket) {
    Fail("creating socket");
    return;
  }
  // The end of an interval is a small write: held back for an
  // acknowledgement it would reach the others a round trip late.
  platform::SocketSetNoDelay(m_socket);
  // strncpy leaves no terminator when the name fills all 255 characters, hence the explicit zero
  // after it.
  std::strncpy(m_hostName, hostName ? hostName : "", 255);
  m_hostName[255] = 0;
  m_address = 0;
  if (!m_hostName[0]) {
    Fail("empty hostname");
    return;
  }
  m_state = kResolving;
  // A name that is not a dotted address yields kNoAddress, which is what sends Run to the
  // resolver.
  m_address = platform::ParseDottedIPv4(m_hostName);
}

// Starts directly in kConnected, since the socket needs neither resolving nor connecting. The
// earlier connection is closed first because Close resets m_socket.
void TcpConnection::Adopt(int connectedSocket) {
  Close(true);
  m_socket = connectedSocket;
  m_state = m_socket == platform::kInvalidSocket ? kError : kConnected;
  if (m_state == kError) m_errorText = "creating socket";
}

void TcpConnection::Run(int sendLimit, int receiveLimit, int* bytesSent, int* bytesReceived) {
  if (bytesSent) *bytesSent = 0;
  if (bytesReceived) *bytesReceived = 0;
  switch (m_state) {
    case kResolving: {
      if (m_address == platform::kNoAddress) {
        if (!m_resolver) {
          Fail("resolving hostname");
          return;
        }
        uint32_t address = platform::kNoAddress;
        const int r = m_resolver->Lookup(m_hostName, &address);
        // Still pending: the state stays kResolving and the next Run asks again.
        if (r == 1) return;
        if (r < 0) {
          Fail("resolving hostname");
          return;
        }
        m_address = address;
      }
      const int r = platform::SocketConnect(m_socket, m_address, m_port);
      if (r == 0) {
        m_state = kConnected;
      } else if (r == 1) {
        m_state = kConnecting;
      } else {
        Fail("connecting to host");
      }
      return;
    }
    case kConnecting: {
      const int r = platform::SocketPollConnect(m_socket);
      if (r == -2) {
        Fail("connecting to host (calling select())");
      } else if (r == 1) {
        m_state = kConnected;
      } else if (r == -1) {
        Fail("connecting to host");
      }
      return;
    }
    case kConnected:
    case kClosing:
      RunTransfer(sendLimit, receiveLimit, bytesSent, bytesReceived);
      return;
    default:
      return;
  }
}

void TcpConnection::RunTransfer(int sendLimit, int receiveLimit, int* bytesSent, int* bytesReceived) {
  // A negative limit means as much as the ring can hold, while 0 switches that direction off, as
  // NetConnection does to hold receiving.
  if (sendLimit < 0) sendLimit = m_sendSize;
  if (receiveLimit < 0) receiveLimit = m_receiveSize;

  // At most two sends: up to the ring's end, then from its start.
  int sent = 0;
  for (int round = 0; round < 2 && m_sendCount > 0 && sendLimit > 0; ++round) {
    int n = m_sendSize - m_sendReadPos;
    if (n > m_sendCount) n = m_sendCount;
    if (n > sendLimit) n = sendLimit;
    const int r = platform::SocketSend(m_socket, m_sendBuffer + m_sendReadPos, n);
    ++m_sendCalls;
    // Set for a short send and for an error alike. SendGather refuses to send while the connection
    // counts as blocked.
    if (r < n) m_writeBlocked = true;
    if (r <= 0) break;  // errors show on the receive side
    m_sendReadPos += r;
    m_sendCount -= r;
    sendLimit -= r;
    sent += r;
    // A second round makes sense only after reaching the ring's end. With size 100, read position
    // 90 and 30 bytes waiting, the first send offers 10 and the second 20; if the first takes just
    // 6, the position is 96 and the loop stops.
    if (m_sendReadPos >= m_sendSize) {
      m_sendReadPos = 0;
    } else {
      break;
    }
  }
  if (bytesSent) *bytesSent = sent;

  int received = 0;
  // When gated, the socket is read only after it was announced readable; otherwise each call
  // tries. A full ring stops reading, which leaves further bytes with the system.
  for (int round = 0; round < 2 && m_receiveCount < m_receiveSize && receiveLimit > 0 && (!m_gated || m_readable);
       ++round) {
    int n = m_receiveSize - m_receiveWritePos;
    if (n > m_receiveSize - m_receiveCount) n = m_receiveSize - m_receiveCount;
    if (n > receiveLimit) n = receiveLimit;
    const int r = platform::SocketRecv(m_socket, m_receiveBuffer + m_receiveWritePos, n);
    ++m_recvCalls;
    // A short read drained the socket; the next bytes will be announced.
    if (r < n) m_readable = false;
    if (r == 0 || r == -2) {
      // Only the state changes, so bytes already received stay in the ring and can still be read;
      // Close(true) would wipe them.
      m_state = kClosed;
      break;
    }
    if (r < 0) {
      ++m_emptyRecvCalls;
      break;
    }
    m_receiveWritePos += r;
    m_receiveCount += r;
    receiveLimit -= r;
    received += r;
    if (m_receiveWritePos >= m_receiveSize) {
      m_receiveWritePos = 0;
    } else {
      break;
    }
  }
  if (bytesReceived) *bytesReceived = received;

  // A graceful close ends here, once the ring has drained. The socket itself is released by
  // Close(true) or the destructor.
  if (m_state == kClosing && m_sendCount == 0) m_state = kClosed;
}

// Returns how many bytes the socket took, possibly fewer than offered, and the caller must keep
// the rest. It refuses while the send ring holds bytes, because sending past them would break the
// stream order.
int TcpConnection::SendGather(const platform::SendPiece* pieces, int count) {
  if (m_state != kConnected || m_sendCount > 0 || m_socket == platform::kInvalidSocket || WriteBlocked()) return -1;
  int wanted = 0;
  for (int i = 0; i < count; ++i) wanted += pieces[i].count;
  const int r = platform::SocketSendGather(m_socket, pieces, count);
  ++m_sendCalls;
  if (r < wanted) m_writeBlocked = true;
  return r < 0 ? -1 : r;  // errors show on the receive side
}

// All or nothing: -1 means that no byte was copied. With size 100, read position 70 and 20 bytes
// waiting, writing starts at 90, so 25 new bytes split into 10 at the end and 15 at the start.
int TcpConnection::Write(const void* bytes, int n) {
  if (n < 0 || n > SendSpace()) return -1;
  int writePos = m_sendReadPos + m_sendCount;
  if (writePos >= m_sendSize) writePos -= m_sendSize;
  const unsigned char* src = static_cast<const unsigned char*>(bytes);
  int first = m_sendSize - writePos;
  if (first > n) first = n;
  std::memcpy(m_sendBuffer + writePos, src, static_cast<size_t>(first));
  if (n > first) std::memcpy(m_sendBuffer, src + first, static_cast<size_t>(n - first));
  m_sendCount += n;
  return 0;
}

int TcpConnection::Peek(void* buffer, int n) const {
  if (n > m_receiveCount) n = m_receiveCount;
  if (n <= 0) return 0;
  if (buffer) {
    // The oldest byte lies m_receiveCount behind the write position: size 100, write position 10
    // and count 30 give -20, wrapped to 80, so 20 bytes are copied from there and 10 from the
    // start.
    int readPos = m_receiveWritePos - m_receiveCount;
    if (readPos < 0) readPos += m_receiveSize;
    unsigned char* dst = static_cast<unsigned char*>(buffer);
    int first = m_receiveSize - readPos;
    if (first > n) first = n;
    std::memcpy(dst, m_receiveBuffer + readPos, static_cast<size_t>(first));
    if (n > first) std::memcpy(dst + first, m_receiveBuffer, static_cast<size_t>(n - first));
  }
  return n;
}

// Lowering the count is what consumes the bytes, as the read position is derived from it. A null
// buffer discards them without copying.
int TcpConnection::Read(void* buffer, int n) {
  n = Peek(buffer, n);
  m_receiveCount -= n;
  return n;
}

// Puts bytes into the receive ring as if the socket had delivered them, wrapping at its end.
// Returns how many fitted, which is less than n once the ring is full.
int TcpConnection::InjectReceived(const void* bytes, int n) {
  const unsigned char* src = static_cast<const unsigned char*>(bytes);
  int done = 0;
  while (done < n && m_receiveCount < m_receiveSize) {
    int chunk = m_receiveSize - m_receiveWritePos;
    if (chunk > m_receiveSize - m_receiveCount) chunk = m_receiveSize - m_receiveCount;
    if (chunk > n - done) chunk = n - done;
    std::memcpy(m_receiveBuffer + m_receiveWritePos, src + done, static_cast<size_t>(chunk));
    m_receiveWritePos += chunk;
    if (m_receiveWritePos >= m_receiveSize) m_receiveWritePos = 0;
    m_receiveCount += chunk;
    done += chunk;
  }
  return done;
}

void TcpConnection::Close(bool immediately) {
  if (!immediately) {
    // There is no connection yet over which waiting bytes could leave, so a graceful close becomes
    // an immediate one. In kConnected it only changes the state and Run finishes the job; in other
    // states it does nothing.
    if (m_state == kResolving || m_state == kConnecting) {
      immediately = true;
    } else {
      if (m_state == kConnected) m_state = kClosing;
      return;
    }
  }
  m_state = kClosed;
  platform::SocketShutdownClose(m_socket);
  m_socket = platform::kInvalidSocket;
  std::memset(m_receiveBuffer, 0, static_cast<size_t>(m_receiveSize));
  std::memset(m_sendBuffer, 0, static_cast<size_t>(m_sendSize));
  m_port = 0;
  m_receiveWritePos = m_receiveCount = m_sendReadPos = m_sendCount = 0;
  m_hostName[0] = 0;
  m_address = 0;
}

}  // namespace net
