/*
 * Watches sockets through a Linux epoll instance and reports readiness under the owner's tokens.
 * Add and Remove keep a count, and Wait returns at once when it is zero. Otherwise Wait refills
 * the list that At reads.
 */
#include "server/eventloop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace server {
namespace {
constexpr int kMaxEventsPerWait = 256;

uint32_t Mask(bool wantRead, bool wantWrite) {
  // EPOLLRDHUP goes with reading: kept on while reading is held, a peer's half-close would end
  // every wait at once.
  return (wantRead ? EPOLLIN | EPOLLRDHUP : 0u) | (wantWrite ? EPOLLOUT : 0u);
}
}  // namespace

EventLoop::EventLoop() : m_fd(::epoll_create1(EPOLL_CLOEXEC)) {}

EventLoop::~EventLoop() {
  if (m_fd >= 0) ::close(m_fd);
}

int EventLoop::Add(int socket, uint64_t token, bool wantWrite) {
  epoll_event ev{};
  ev.events = Mask(true, wantWrite);
  ev.data.u64 = token;
  if (::epoll_ctl(m_fd, EPOLL_CTL_ADD, socket, &ev) < 0) return -1;
  ++m_watched;
  return 0;
}

int EventLoop::SetInterest(int socket, uint64_t token, bool wantRead, bool wantWrite) {
  epoll_event ev{};
  ev.events = Mask(wantRead, wantWrite);
  ev.data.u64 = token;
  return ::epoll_ctl(m_fd, EPOLL_CTL_MOD, socket, &ev) < 0 ? -1 : 0;
}

void EventLoop::Remove(int socket) {
  epoll_event ev{};
  if (::epoll_ctl(m_fd, EPOLL_CTL_DEL, socket, &ev) == 0) --m_watched;
}

int EventLoop::Wait(int timeoutMs) {
  m_events.clear();
  if (m_watched == 0) return 0;
  epoll_event ready[kMaxEventsPerWait];
  const int n = ::epoll_wait(m_fd, ready, kMaxEventsPerWait, timeoutMs);
  if (n < 0) return errno == EINTR ? 0 : -1;
  for (int i = 0; i < n; ++i) {
    const uint32_t e = ready[i].events;
    // An error or hang-up sets both flags, so EPOLLERR alone yields readable and writable.
    m_events.push_back({ready[i].data.u64, (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0,
                        (e & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0});
  }
  return n;
}

}  // namespace server
