#pragma once
// A real listening socket on 127.0.0.1 with an ephemeral port, and the
// accepted peer's side of the connection, for tests that need a live TCP peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class LoopbackListener {
 public:
  LoopbackListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(m_fd, 16);
    socklen_t len = sizeof sa;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
  }
  ~LoopbackListener() {
    if (m_fd >= 0) ::close(m_fd);
  }
  uint16_t Port() const { return m_port; }
  // The receive buffer of every connection accepted from here on; set
  // before the connection exists, it bounds the window the peer is offered.
  void SetReceiveBuffer(int bytes) { ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }
  // Waits up to timeoutMs for a connection; -1 when none came.
  int Accept(int timeoutMs = 5000) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
inline uint16_t UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

inline bool SendAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}
inline bool SendAll(int fd, const std::vector<unsigned char>& bytes) { return SendAll(fd, bytes.data(), bytes.size()); }

// Reads exactly n bytes unless the peer closes or timeoutMs passes between reads.
inline std::vector<unsigned char> RecvExactly(int fd, size_t n, int timeoutMs = 5000) {
  std::vector<unsigned char> out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    unsigned char buf[65536];
    size_t want = n - out.size();
    if (want > sizeof buf) want = sizeof buf;
    ssize_t r = ::recv(fd, buf, want, 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// Calls step() until done() holds or maxSteps pass (with a 1 ms pause after
// each step); returns done().
inline bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int maxSteps = 5000) {
  for (int i = 0; i < maxSteps && !done(); ++i) {
    step();
    if (done()) break;
    ::usleep(1000);
  }
  return done();
}

}  // namespace testsupport
