// The wait is a select over the watched socket and one end of a loopback
// connection that Notify writes a byte into. An event object would be the
// obvious waking means, but a socket joins a wait on objects only through
// WSAEventSelect, whose write readiness is signalled once per would-block
// send rather than whenever the socket could take bytes, and which leaves
// the socket bound to the event after the wait; select sees readiness as it
// stands.
#include "platform/wakeup.h"

#include <winsock2.h>

#include "platform/socket.h"

namespace platform {
namespace {

SOCKET Handle(int sock) { return static_cast<SOCKET>(static_cast<unsigned>(sock)); }

SOCKET NewSocket() {
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// A connected pair on 127.0.0.1, both ends non-blocking. The listener lives
// only until its one connection is in; a stranger's connection that got in
// first is refused by its source address, which must be our own writer's.
bool MakeSocketPair(SOCKET* reader, SOCKET* writer) {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!ready) return false;
  SOCKET listener = NewSocket();
  if (listener == INVALID_SOCKET) return false;
  BOOL one = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof at;
  *reader = *writer = INVALID_SOCKET;
  bool made = false;
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(listener, 4) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) == 0) {
    *writer = NewSocket();
    sockaddr_in from{};
    length = sizeof from;
    // A connect to a listener on this machine completes without an accept.
    if (*writer != INVALID_SOCKET && connect(*writer, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        getsockname(*writer, reinterpret_cast<sockaddr*>(&from), &length) == 0) {
      for (int tries = 0; tries < 4 && !made; ++tries) {
        sockaddr_in peer{};
        length = sizeof peer;
        *reader = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        if (*reader == INVALID_SOCKET) break;
        made = SameAddress(peer, from);
        if (!made) {
          closesocket(*reader);
          *reader = INVALID_SOCKET;
        }
      }
    }
  }
  closesocket(listener);
  u_long on = 1;
  if (made) made = ioctlsocket(*reader, FIONBIO, &on) == 0 && ioctlsocket(*writer, FIONBIO, &on) == 0;
  if (made) {
    setsockopt(*writer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return true;
  }
  if (*reader != INVALID_SOCKET) closesocket(*reader);
  if (*writer != INVALID_SOCKET) closesocket(*writer);
  return false;
}

}  // namespace

WakeUp::WakeUp() {
  SOCKET reader, writer;
  if (!MakeSocketPair(&reader, &writer)) return;
  m_handle = static_cast<int>(reader);
  m_notifyHandle = static_cast<int>(writer);
}

WakeUp::~WakeUp() {
  if (m_handle < 0) return;
  closesocket(Handle(m_handle));
  closesocket(Handle(m_notifyHandle));
}

int WakeUp::Wait(int socket, bool wantRead, bool wantWrite, int timeoutMs) {
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  const bool watchSocket = socket != kInvalidSocket && (wantRead || wantWrite);
  if (watchSocket) {
    if (wantRead) FD_SET(Handle(socket), &readable);
    if (wantWrite) FD_SET(Handle(socket), &writable);
    // A connect that failed shows here, not as writable.
    FD_SET(Handle(socket), &failed);
  }
  if (m_handle >= 0) FD_SET(Handle(m_handle), &readable);
  if (!watchSocket && m_handle < 0) {
    // select refuses empty sets.
    if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
    return kTimedOut;
  }
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int ended = kTimedOut;
  if (select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &wait) > 0) {
    if (watchSocket && (FD_ISSET(Handle(socket), &readable) || FD_ISSET(Handle(socket), &writable) ||
                        FD_ISSET(Handle(socket), &failed)))
      ended |= kSocketReady;
    if (m_handle >= 0 && FD_ISSET(Handle(m_handle), &readable)) ended |= kWoken;
  }
  if (m_handle >= 0) {
    char notes[64];
    while (recv(Handle(m_handle), notes, sizeof notes, 0) > 0) {
    }
  }
  return ended;
}

void WakeUp::Notify() {
  if (m_notifyHandle < 0) return;
  // With the pair's buffer full (never, in practice) the wait is woken all the same.
  const char note = 1;
  send(Handle(m_notifyHandle), &note, 1, 0);
}

}  // namespace platform
