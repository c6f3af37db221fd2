/*
 * Waits on a socket and an eventfd with one poll, so that a write from another thread ends the
 * wait. Notify adds 1 to the eventfd's counter, which stays readable until Wait reads it, so a
 * note sent between two waits is kept.
 */
#include "platform/wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

WakeUp::WakeUp() : m_handle(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_notifyHandle(m_handle) {}

WakeUp::~WakeUp() {
  if (m_handle >= 0) ::close(m_handle);
}

int WakeUp::Wait(int socket, bool wantRead, bool wantWrite, int timeoutMs) {
  pollfd fds[2] = {};
  nfds_t count = 0;
  const bool watchSocket = socket >= 0 && (wantRead || wantWrite);
  if (watchSocket) {
    fds[count].fd = socket;
    fds[count].events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    ++count;
  }
  // The eventfd's slot is 1 with a socket watched and 0 without.
  const nfds_t wake = count;
  if (m_handle >= 0) {
    fds[count].fd = m_handle;
    fds[count].events = POLLIN;
    ++count;
  }
  int ended = kTimedOut;
  if (::poll(fds, count, timeoutMs) > 0) {
    if (watchSocket && fds[0].revents != 0) ended |= kSocketReady;
    if (m_handle >= 0 && (fds[wake].revents & POLLIN) != 0) ended |= kWoken;
  }
  if (m_handle >= 0) {
    // One read takes back all notes: after three calls of Notify it returns 3 and leaves 0. With
    // none it fails at once, as the eventfd is non-blocking.
    uint64_t notes = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_handle, &notes, sizeof notes);
  }
  return ended;
}

void WakeUp::Notify() {
  if (m_notifyHandle < 0) return;
  const uint64_t one = 1;
  // A full counter (never, in practice) still reads as readable.
  [[maybe_unused]] const ssize_t n = ::write(m_notifyHandle, &one, sizeof one);
}

}  // namespace platform
