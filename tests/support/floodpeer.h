#pragma once
// What an attacker needs on a raw socket: frames written as fast as the
// server takes them, while whatever the server sends back is read and
// dropped (so that the server keeps the attacker), at a chosen pace.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "net/netmessage.h"
#include "platform/clock.h"

namespace testsupport {

// A message's frame as it goes on the wire.
inline std::string Frame(net::NetMessage* msg) {
  net::MessageRef hold(msg);
  const uint32_t n = static_cast<uint32_t>(msg->GetSize());
  std::string f = {static_cast<char>(msg->GetType()), static_cast<char>(n), static_cast<char>(n >> 8),
                   static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
  f.append(reinterpret_cast<const char*>(msg->GetData()), n);
  return f;
}

// Writes the bytes until they are all gone or the deadline has come (no
// bytes: reads till then); false once the connection has failed.
inline bool Blast(int fd, const std::string& bytes, int64_t deadlineUs) {
  size_t sent = 0;
  static thread_local char sink[1 << 16];
  while (platform::MonotonicMicros() < deadlineUs) {
    ssize_t got;
    while ((got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
    }
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (sent >= bytes.size() && !bytes.empty()) return true;
    if (bytes.empty()) {  // only reading, till the deadline
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 10);
      continue;
    }
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, POLLOUT | POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  return true;
}

// Runs make(second) and blasts what it returns at the start of each of
// `seconds` seconds; stops early once the connection has failed.
template <typename Make>
void BlastEachSecond(int fd, int seconds, Make make) {
  const auto start = std::chrono::steady_clock::now();
  for (int s = 1; s <= seconds; ++s) {
    const auto next = start + std::chrono::seconds(s);
    const int64_t deadline =
        platform::MonotonicMicros() +
        std::chrono::duration_cast<std::chrono::microseconds>(next - std::chrono::steady_clock::now()).count();
    if (!Blast(fd, make(s - 1), deadline)) return;
    // What is left of the second: still reading, so the server keeps us.
    Blast(fd, std::string(), deadline);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace testsupport
