#include <algorithm>

#include "platform/socket.h"
#include "server/eventloop.h"

namespace server {

EventLoop::EventLoop() : m_fd(0) {}

EventLoop::~EventLoop() = default;

int EventLoop::Add(int socket, uint64_t token, bool wantWrite) {
  if (socket == platform::kInvalidSocket) return -1;
  m_watches.push_back({socket, token, true, wantWrite});
  ++m_watched;
  return 0;
}

// With its reading held a socket is asked about room to write and errors
// only; a peer's reset then shows once reading resumes.
int EventLoop::SetInterest(int socket, uint64_t token, bool wantRead, bool wantWrite) {
  for (Watch& w : m_watches) {
    if (w.socket == socket) {
      w.token = token;
      w.wantRead = wantRead;
      w.wantWrite = wantWrite;
      return 0;
    }
  }
  return -1;
}

void EventLoop::Remove(int socket) {
  const auto gone = std::remove_if(m_watches.begin(), m_watches.end(), [&](const Watch& w) { return w.socket == socket; });
  m_watched -= static_cast<int>(m_watches.end() - gone);
  m_watches.erase(gone, m_watches.end());
}

int EventLoop::Wait(int timeoutMs) {
  m_events.clear();
  if (m_watched == 0) return 0;
  static thread_local std::vector<platform::PollItem> items;
  items.resize(m_watches.size());
  for (size_t i = 0; i < m_watches.size(); ++i) {
    items[i] = platform::PollItem{};
    items[i].socket = m_watches[i].socket;
    items[i].wantRead = m_watches[i].wantRead;
    items[i].wantWrite = m_watches[i].wantWrite;
  }
  const int n = platform::PollSockets(items.data(), static_cast<int>(items.size()), timeoutMs);
  if (n < 0) return -1;
  for (size_t i = 0; i < items.size(); ++i) {
    // An error or a hang-up is for the reader to find, as end of stream.
    const bool readable = items[i].readable || items[i].failed;
    const bool writable = items[i].writable || items[i].failed;
    if (readable || writable) m_events.push_back({m_watches[i].token, readable, writable});
  }
  return static_cast<int>(m_events.size());
}

}  // namespace server
