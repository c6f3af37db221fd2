#pragma once
// A non-blocking IPv4 TCP client socket with a ring buffer in each direction.
// It never blocks its caller: names are looked up by a HostResolver's worker,
// the connect is completed by polling, and bytes move only inside Run().
// Used from one thread.
#include <cstdint>

#include "platform/socket.h"

namespace net {

class HostResolver;

class TcpConnection {
 public:
  enum State {
    kError = 0,       // error text tells which step failed
    kCreated = 1,
    kResolving = 2,   // opened: resolving or about to connect
    kConnecting = 3,
    kConnected = 4,
    kClosing = 5,     // held send bytes still leaving
    kClosed = 6,
  };
  enum ResolverChoice { kOwnResolver, kGivenResolver, kNoResolver };

  // With kGivenResolver, `resolver` is used and not owned.
  TcpConnection(ResolverChoice choice, int sendSize, int receiveSize, HostResolver* resolver = nullptr);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  void Open(const char* hostName, uint16_t port);
  // Takes over a connected non-blocking socket (a server's accepted peer):
  // state 4 at once, closed with the connection.
  void Adopt(int connectedSocket);
  // Negative limits mean the buffer size.
  void Run(int sendLimit = -1, int receiveLimit = -1, int* bytesSent = nullptr, int* bytesReceived = nullptr);
  int SendSpace() const { return m_sendSize - m_sendCount; }
  // All or nothing: -1 when n exceeds SendSpace(), else 0.
  int Write(const void* bytes, int n);
  int Available() const { return m_receiveCount; }
  int Peek(void* buffer, int n) const;
  int Read(void* buffer, int n);
  void Close(bool immediately);

  // Puts bytes into the receive ring as if they had arrived from the peer;
  // returns how many fitted. Lets tests and fuzzers drive the framing layer
  // without a socket.
  int InjectReceived(const void* bytes, int n);

  // Readiness-driven use (a server's event loop): once gated, the socket is
  // read only after NoteReadable() and until a read comes back short, and
  // gathered sends stop after a short send until NoteWritable(). Without
  // the gate every Run reads.
  void SetReadinessGated(bool gated) { m_gated = gated; }
  void NoteReadable() { m_readable = true; }
  void NoteWritable() { m_writeBlocked = false; }
  bool WriteBlocked() const { return m_gated && m_writeBlocked; }
  // Sends the pieces straight from the caller's memory, behind nothing: only
  // while the send ring is empty and the connection is up. Bytes sent (>= 0),
  // or -1 when nothing can be sent now.
  int SendGather(const platform::SendPiece* pieces, int count);

  // System calls made so far, for the owner's statistics.
  uint64_t RecvCalls() const { return m_recvCalls; }
  uint64_t EmptyRecvCalls() const { return m_emptyRecvCalls; }
  uint64_t SendCalls() const { return m_sendCalls; }

  int GetState() const { return m_state; }
  int GetSocket() const { return m_socket; }
  int SendHeld() const { return m_sendCount; }
  const char* GetErrorText() const { return m_errorText; }
  uint16_t GetPort() const { return m_port; }
  const char* GetHostName() const { return m_hostName; }

 private:
  void Fail(const char* text) {
    m_errorText = text;
    m_state = kError;
  }
  void RunTransfer(int sendLimit, int receiveLimit, int* bytesSent, int* bytesReceived);

  int m_socket = platform::kInvalidSocket;
  uint16_t m_port = 0;
  unsigned char* m_receiveBuffer;
  int m_receiveSize;
  unsigned char* m_sendBuffer;
  int m_sendSize;
  int m_receiveWritePos = 0;
  int m_receiveCount = 0;
  int m_sendReadPos = 0;
  int m_sendCount = 0;
  uint32_t m_address = platform::kNoAddress;  // network order
  char m_hostName[256] = {};
  HostResolver* m_resolver;
  bool m_ownsResolver;
  int m_state = kCreated;
  bool m_gated = false;
  bool m_readable = false;
  bool m_writeBlocked = false;
  uint64_t m_recvCalls = 0;
  uint64_t m_emptyRecvCalls = 0;
  uint64_t m_sendCalls = 0;
  const char* m_errorText = "";
};

}  // namespace net
