// Winsock 2. Socket handles are kept in the int of the common interface:
// Windows hands out small kernel handle values, and INVALID_SOCKET narrows
// to kInvalidSocket.
#include "platform/socket.h"

// Room for every socket a server watches in one select call; Winsock's
// fd_set is a counted array, so a larger size is simply a larger array.
#define FD_SETSIZE 4096
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/widetext_win.h"

namespace platform {
namespace {

// Winsock wants one start-up per process before any other call.
bool WinsockReady() {
  // The static's initialiser runs once, even when several threads arrive together, and its result
  // is kept: a failed start-up is not tried again and later calls see false.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// Going through unsigned keeps a handle with its top bit set from being sign-extended into a
// 64-bit SOCKET. kInvalidSocket therefore becomes 0xFFFFFFFF there, not INVALID_SOCKET, so the
// test for "no socket" has to be made on the int.
SOCKET Handle(int sock) { return static_cast<SOCKET>(static_cast<unsigned>(sock)); }

int FromHandle(SOCKET s) { return s == INVALID_SOCKET ? kInvalidSocket : static_cast<int>(s); }

// Reads the calling thread's last Winsock error, so it has to come straight after the call that
// failed; another Winsock call in between could replace the code.
bool WouldBlock() {
  const int e = WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINTR || e == WSAEINPROGRESS;
}

bool MakeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

int SocketCreateTcp() {
  if (!WinsockReady()) return kInvalidSocket;
  // Not inherited by child processes, as CLOEXEC does elsewhere.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  if (!MakeNonBlocking(s)) {
    closesocket(s);
    return kInvalidSocket;
  }
  return FromHandle(s);
}

void SocketSetNoDelay(int sock) {
  BOOL one = TRUE;
  setsockopt(Handle(sock), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Reads the option back: 1 on, 0 off, -1 when the socket cannot be asked.
int SocketNoDelay(int sock) {
  BOOL on = FALSE;
  int length = sizeof on;
  if (getsockopt(Handle(sock), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), &length) != 0) return -1;
  return on ? 1 : 0;
}

void SocketSetReceiveBuffer(int sock, int bytes) {
  setsockopt(Handle(sock), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

uint32_t ParseDottedIPv4(const char* text) {
  if (!text) return kNoAddress;
  WinsockReady();
  return static_cast<uint32_t>(inet_addr(text));
}

int SocketConnect(int sock, uint32_t addressNetOrder, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = addressNetOrder;
  if (connect(Handle(sock), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
  // A non-blocking connect normally ends up here with WSAEWOULDBLOCK, which gives 1;
  // SocketPollConnect then finds out how it ended.
  return WouldBlock() ? 1 : -1;
}

int SocketPollConnect(int sock) {
  // A refused connect lands in the exception set here.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Handle(sock), &writable);
  FD_SET(Handle(sock), &failed);
  timeval zero{0, 0};
  // Winsock ignores the first argument of select, so 0 does where other systems want the highest
  // descriptor plus one. The zero time-out makes this a look, not a wait.
  const int r = select(0, nullptr, &writable, &failed, &zero);
  if (r == SOCKET_ERROR) return -2;
  if (r == 0) return 0;
  if (FD_ISSET(Handle(sock), &failed)) return -1;
  int err = 0;
  int len = sizeof err;
  if (getsockopt(Handle(sock), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0) return -1;
  return FD_ISSET(Handle(sock), &writable) ? 1 : 0;
}

int SocketSend(int sock, const void* data, int count) {
  const int r = send(Handle(sock), static_cast<const char*>(data), count, 0);
  if (r >= 0) return r;
  return WouldBlock() ? -1 : -2;
}

int SocketSendGather(int sock, const SendPiece* pieces, int count) {
  constexpr int kMaxPieces = 128;
  WSABUF buffers[kMaxPieces];
  // At most 128 pieces go out in one call; the byte count returned tells the caller where to go
  // on, as after a partial send.
  if (count > kMaxPieces) count = kMaxPieces;
  for (int i = 0; i < count; ++i) {
    buffers[i].buf = static_cast<char*>(const_cast<void*>(pieces[i].data));
    buffers[i].len = static_cast<ULONG>(pieces[i].count);
  }
  DWORD sent = 0;
  if (WSASend(Handle(sock), buffers, static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) == 0)
    return static_cast<int>(sent);
  return WouldBlock() ? -1 : -2;
}

int SocketRecv(int sock, void* data, int count) {
  const int r = recv(Handle(sock), static_cast<char*>(data), count, 0);
  if (r > 0) return r;
  if (r == 0) return 0;
  return WouldBlock() ? -1 : -2;
}

int SocketListenTcp(const char* address, uint16_t port, int backlog, uint16_t* boundPort, const char** error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // Checked here although SocketCreateTcp does so too, so that a failed start-up gets its own
  // error text rather than "creating socket".
  if (!WinsockReady()) {
    *error = "Windows Sockets did not start";
    return kInvalidSocket;
  }
  if (!address || !*address) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (inet_pton(AF_INET, address, &sa.sin_addr) != 1) {
    *error = "bind address is not a dotted IPv4 address";
    return kInvalidSocket;
  }
  const int sock = SocketCreateTcp();
  if (sock == kInvalidSocket) {
    *error = "creating socket";
    return kInvalidSocket;
  }
  SOCKET s = Handle(sock);
  // Here SO_REUSEADDR would let another program take over the port while we
  // listen on it; exclusive use is what keeps the port ours.
  BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  // The text lives on in a static: callers keep the pointer, not a copy.
  static thread_local std::string text;
  // listen runs only when bind succeeded, and the error code is read before closesocket can
  // replace it.
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog) != 0) {
    // The pointer handed out stays good until the next bind or listen failure on this thread
    // rewrites the string, or the thread ends.
    text = SystemErrorText(static_cast<unsigned long>(WSAGetLastError()));
    *error = text.c_str();
    closesocket(s);
    return kInvalidSocket;
  }
  int len = sizeof sa;
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  if (boundPort) *boundPort = ntohs(sa.sin_port);
  return sock;
}

int SocketAccept(int listenSocket, char* peer) {
  sockaddr_in sa{};
  int len = sizeof sa;
  SOCKET s = accept(Handle(listenSocket), reinterpret_cast<sockaddr*>(&sa), &len);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // accept has no flag against inheritance, so it is switched off afterwards, to match the sockets
  // SocketCreateTcp makes.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (!MakeNonBlocking(s)) {
    closesocket(s);
    return kInvalidSocket;
  }
  SocketSetNoDelay(FromHandle(s));
  if (peer) {
    if (!inet_ntop(AF_INET, &sa.sin_addr, peer, 16)) std::strcpy(peer, "?");
  }
  return FromHandle(s);
}

int PollSockets(PollItem* items, int count, int timeoutMs) {
  if (count > FD_SETSIZE) count = FD_SETSIZE;
  // select refuses three empty sets, where poll would simply wait.
  bool any = false;
  // Each set has room for 4096 handles, about 32 KB in a 64-bit build, so the three are kept per
  // thread rather than on the stack. They outlive the call, which is why they are emptied first.
  static thread_local fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (int i = 0; i < count; ++i) {
    if (items[i].socket == kInvalidSocket) continue;
    const SOCKET s = Handle(items[i].socket);
    if (items[i].wantRead) FD_SET(s, &readable);
    if (items[i].wantWrite) FD_SET(s, &writable);
    // Watched even when neither reading nor writing is wanted, so that a failed connect is still
    // reported.
    FD_SET(s, &failed);
    any = true;
  }
  if (!any) {
    if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
    return 0;
  }
  // 1500 ms becomes 1 s and 500000 microseconds. A negative time-out passes no timeval at all, and
  // select then waits without limit.
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int r = select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &wait);
  if (r == SOCKET_ERROR) return -1;
  int ready = 0;
  for (int i = 0; i < count; ++i) {
    // Items without a socket get all three results set to false, so nothing stale from an earlier
    // call remains. The count is of items, not events: one that is both readable and writable adds
    // 1.
    const SOCKET s = Handle(items[i].socket);
    const bool valid = items[i].socket != kInvalidSocket;
    items[i].readable = valid && FD_ISSET(s, &readable);
    items[i].writable = valid && FD_ISSET(s, &writable);
    items[i].failed = valid && FD_ISSET(s, &failed);
    if (items[i].readable || items[i].writable || items[i].failed) ++ready;
  }
  return ready;
}

void SocketShutdownClose(int sock) {
  if (sock == kInvalidSocket) return;
  shutdown(Handle(sock), SD_BOTH);
  closesocket(Handle(sock));
}

namespace {
std::atomic<HostLookupFn> g_lookupHook{nullptr};
}

void SetHostLookupForTest(HostLookupFn lookup) { g_lookupHook.store(lookup, std::memory_order_release); }

uint32_t ResolveHostIPv4(const char* name) {
  if (HostLookupFn hook = g_lookupHook.load(std::memory_order_acquire)) return hook(name);
  if (!WinsockReady()) return kNoAddress;
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* result = nullptr;
  if (GetAddrInfoW(WideFromUtf8(name ? name : "").c_str(), nullptr, &hints, &result) != 0 || !result) return kNoAddress;
  uint32_t address = kNoAddress;
  for (ADDRINFOW* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      address = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  // The list is freed only after the first IPv4 address has been copied out of it.
  FreeAddrInfoW(result);
  return address;
}

}  // namespace platform
