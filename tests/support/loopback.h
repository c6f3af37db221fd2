#pragma once
// A real listening socket on 127.0.0.1 with an ephemeral port, and the
// accepted peer's side of the connection, for tests that need a live TCP peer.
// Built on the platform's own sockets, so the same tests run on every system.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace testsupport {

// Waits up to timeoutMs for the socket to become readable (or writable);
// false when it did not.
inline bool WaitReady(int fd, bool write, int timeoutMs) {
  platform::PollItem item;
  item.socket = fd;
  item.wantRead = !write;
  item.wantWrite = write;
  return platform::PollSockets(&item, 1, timeoutMs) > 0;
}

class LoopbackListener {
 public:
  LoopbackListener() {
    const char* error = nullptr;
    m_fd = platform::SocketListenTcp("127.0.0.1", 0, 16, &m_port, &error);
  }
  ~LoopbackListener() { platform::SocketShutdownClose(m_fd); }
  uint16_t Port() const { return m_port; }
  // The receive buffer of every connection accepted from here on; set
  // before the connection exists, it bounds the window the peer is offered.
  void SetReceiveBuffer(int bytes) { platform::SocketSetReceiveBuffer(m_fd, bytes); }
  // Waits up to timeoutMs for a connection; -1 when none came.
  int Accept(int timeoutMs = 5000) {
    if (m_fd == platform::kInvalidSocket || !WaitReady(m_fd, false, timeoutMs)) return -1;
    return platform::SocketAccept(m_fd, nullptr);
  }

 private:
  int m_fd = platform::kInvalidSocket;
  uint16_t m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
inline uint16_t UnusedPort() {
  uint16_t port = 0;
  const char* error = nullptr;
  platform::SocketShutdownClose(platform::SocketListenTcp("127.0.0.1", 0, 1, &port, &error));
  return port;
}

// The peer's end of a connection closes (both directions).
inline void ClosePeer(int fd) { platform::SocketShutdownClose(fd); }

inline bool SendAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const int chunk = n > (1u << 20) ? (1 << 20) : static_cast<int>(n);
    const int r = platform::SocketSend(fd, p, chunk);
    if (r == -1) {
      if (!WaitReady(fd, true, 5000)) return false;
      continue;
    }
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
    if (!WaitReady(fd, false, timeoutMs)) break;
    unsigned char buf[65536];
    size_t want = n - out.size();
    if (want > sizeof buf) want = sizeof buf;
    const int r = platform::SocketRecv(fd, buf, static_cast<int>(want));
    if (r == -1) continue;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace testsupport
