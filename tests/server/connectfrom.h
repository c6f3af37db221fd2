#pragma once
// Peers from many addresses, on the system's own sockets (Linux only: its
// loopback answers on the whole of 127/8).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace servertest {

// A non-blocking TCP socket connected from a chosen loopback source address
// to the server, or -1. The whole of 127/8 is local, so each 127.0.0.x is another peer.
inline int ConnectFrom(const char* source, uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) < 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    ::close(s);
    return -1;
  }
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
  return s;
}

}  // namespace servertest
