#pragma once
// Non-blocking IPv4 TCP sockets, the shape the client's connection layer
// expects: every call returns at once, results are small integers.
#include <cstdint>

namespace platform {

constexpr int kInvalidSocket = -1;
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;  // network order; "not an address"

// A TCP stream socket switched to non-blocking mode, or kInvalidSocket.
int SocketCreateTcp();
// Sends each write at once instead of holding small ones back until the
// peer acknowledges what is in flight.
void SocketSetNoDelay(int sock);
// Parses a dotted IPv4 address; kNoAddress when the text is not one.
uint32_t ParseDottedIPv4(const char* text);

// 0 connected, 1 in progress (would block), -1 failed.
int SocketConnect(int sock, uint32_t addressNetOrder, uint16_t port);
// Polls a connect in progress with a zero time-out: 1 connected, 0 still
// pending, -1 failed (refused, unreachable), -2 the poll itself failed.
int SocketPollConnect(int sock);

// Bytes sent (>= 0), -1 would block, -2 error.
int SocketSend(int sock, const void* data, int count);
// One piece of a gathered send.
struct SendPiece {
  const void* data;
  int count;
};
// Sends the pieces in order with one system call, as far as the socket takes
// them: bytes sent (>= 0), -1 would block, -2 error.
int SocketSendGather(int sock, const SendPiece* pieces, int count);
// Bytes received (> 0), 0 peer closed, -1 would block, -2 error.
int SocketRecv(int sock, void* data, int count);
// Shuts down both directions and closes.
void SocketShutdownClose(int sock);

// A listening TCP socket on an IPv4 address (dotted text; "" or "0.0.0.0"
// for all interfaces), non-blocking. Port 0 picks a free one; the port bound
// goes to *boundPort. Returns the socket or kInvalidSocket with *error set.
int SocketListenTcp(const char* address, uint16_t port, int backlog, uint16_t* boundPort, const char** error);
// The next waiting connection as a non-blocking socket, or kInvalidSocket
// when none waits. The peer's address (dotted) goes to peer[16] when given.
int SocketAccept(int listenSocket, char* peer);

// Blocking name look-up, IPv4 only; kNoAddress when the name does not resolve.
// Thread-safe (getaddrinfo); meant for the resolver's worker thread.
uint32_t ResolveHostIPv4(const char* name);

// Replaces the system look-up behind ResolveHostIPv4 (nullptr restores it),
// so that tests can hold look-ups pending for as long as they need.
using HostLookupFn = uint32_t (*)(const char* name);
void SetHostLookupForTest(HostLookupFn lookup);

}  // namespace platform
