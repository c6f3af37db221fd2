#pragma once
// Readiness of many sockets at once, level-triggered: a socket that still
// has bytes to read (or room to write, while asked for) is reported on every
// wait. Each socket carries a token of the owner's choosing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace server {

class EventLoop {
 public:
  struct Event {
    uint64_t token;
    bool readable;  // bytes, end of stream or an error wait to be read
    bool writable;
  };

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  bool Valid() const { return m_fd >= 0; }
  // 0, or -1 when the socket cannot be watched.
  int Add(int socket, uint64_t token, bool wantWrite);
  // A socket whose reading is held is reported only for room to write (and
  // for errors, which the system always reports).
  int SetInterest(int socket, uint64_t token, bool wantRead, bool wantWrite);
  // Before the socket closes.
  void Remove(int socket);
  // Waits up to timeoutMs (0: not at all); the events are valid until the
  // next call. Returns their number, or -1 when the wait failed.
  int Wait(int timeoutMs);
  const Event& At(int i) const { return m_events[static_cast<size_t>(i)]; }

 private:
  int m_fd = -1;
  std::vector<Event> m_events;
  int m_watched = 0;
};

}  // namespace server
