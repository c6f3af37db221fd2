/*
 * Wraps the Linux IPv4 TCP calls so that a loop can drive many sockets without blocking, with
 * errno folded into small result codes. A client socket goes from SocketCreateTcp through
 * SocketConnect to SocketPollConnect until that gives 1, and then to the send and receive calls; a
 * server socket comes from SocketListenTcp and hands out connections through SocketAccept. Name
 * look-up is the exception that may block, and the look-up hook it reads first is the only state
 * this code keeps between calls.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {

int SocketCreateTcp() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return kInvalidSocket;
  // The existing flags are read first and O_NONBLOCK is added to them, since F_SETFL replaces the
  // whole set.
  int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    ::close(s);
    return kInvalidSocket;
  }
  return s;
}

void SocketSetNoDelay(int sock) {
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

uint32_t ParseDottedIPv4(const char* text) {
  if (!text) return kNoAddress;
  return static_cast<uint32_t>(::inet_addr(text));
}

int SocketConnect(int sock, uint32_t addressNetOrder, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = addressNetOrder;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
  if (errno == EINPROGRESS || errno == EWOULDBLOCK || errno == EAGAIN) return 1;
  return -1;
}

int SocketPollConnect(int sock) {
  pollfd p{};
  p.fd = sock;
  p.events = POLLIN | POLLOUT;
  int r = ::poll(&p, 1, 0);
  // A signal that cuts the poll short says nothing about the connect, so it counts as still
  // pending and the caller can ask again.
  if (r < 0) return errno == EINTR ? 0 : -2;
  if (r == 0) return 0;
  // Here a failed connect shows as writable with a pending socket error,
  // where the client's model expects it in the error set; SO_ERROR tells.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return -1;
  if (err != 0 || (p.revents & (POLLERR | POLLNVAL))) return -1;
  if (p.revents & POLLOUT) return 1;
  return 0;
}

int SocketSend(int sock, const void* data, int count) {
  // Without MSG_NOSIGNAL a send to a peer that has gone would raise SIGPIPE, which ends the
  // process by default; this way it is an EPIPE error and gives -2.
  ssize_t r = ::send(sock, data, static_cast<size_t>(count), MSG_NOSIGNAL);
  if (r >= 0) return static_cast<int>(r);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
  return -2;
}

int SocketSendGather(int sock, const SendPiece* pieces, int count) {
  constexpr int kMaxPieces = 128;
  iovec iov[kMaxPieces];
  // Pieces past the 128th are left out of this call: with 130 pieces the result covers at most the
  // first 128, and a caller has to go on from the byte count returned, as after a partial send.
  if (count > kMaxPieces) count = kMaxPieces;
  for (int i = 0; i < count; ++i) {
    iov[i].iov_base = const_cast<void*>(pieces[i].data);
    iov[i].iov_len = static_cast<size_t>(pieces[i].count);
  }
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = static_cast<size_t>(count);
  ssize_t r = ::sendmsg(sock, &msg, MSG_NOSIGNAL);
  if (r >= 0) return static_cast<int>(r);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
  return -2;
}

int SocketRecv(int sock, void* data, int count) {
  ssize_t r = ::recv(sock, data, static_cast<size_t>(count), 0);
  if (r > 0) return static_cast<int>(r);
  if (r == 0) return 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
  return -2;
}

int SocketListenTcp(const char* address, uint16_t port, int backlog, uint16_t* boundPort, const char** error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (!address || !*address) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, address, &sa.sin_addr) != 1) {
    *error = "bind address is not a dotted IPv4 address";
    return kInvalidSocket;
  }
  int s = SocketCreateTcp();
  if (s == kInvalidSocket) {
    *error = "creating socket";
    return kInvalidSocket;
  }
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // In both failure paths below the error text is taken before close, which may itself change
  // errno.
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    *error = std::strerror(errno);
    ::close(s);
    return kInvalidSocket;
  }
  if (::listen(s, backlog) < 0) {
    *error = std::strerror(errno);
    ::close(s);
    return kInvalidSocket;
  }
  // getsockname writes the bound address back over sa, so a request for port 0 yields the port the
  // system picked.
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  if (boundPort) *boundPort = ntohs(sa.sin_port);
  return s;
}

int SocketAccept(int listenSocket, char* peer) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so accept4 sets it
  // here.
  int s = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) return kInvalidSocket;
  SocketSetNoDelay(s);
  if (peer) {
    if (!::inet_ntop(AF_INET, &sa.sin_addr, peer, 16)) std::strcpy(peer, "?");
  }
  return s;
}

void SocketShutdownClose(int sock) {
  if (sock < 0) return;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

namespace {
std::atomic<HostLookupFn> g_lookupHook{nullptr};
}

void SetHostLookupForTest(HostLookupFn lookup) { g_lookupHook.store(lookup, std::memory_order_release); }

uint32_t ResolveHostIPv4(const char* name) {
  if (HostLookupFn hook = g_lookupHook.load(std::memory_order_acquire)) return hook(name);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return kNoAddress;
  uint32_t address = kNoAddress;
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      address = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeaddrinfo(result);
  return address;
}

}  // namespace platform
