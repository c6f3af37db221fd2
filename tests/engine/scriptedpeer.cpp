#include "scriptedpeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/messages.h"

namespace enginetest {

namespace {

int ListenLoopback(int* port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(s);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
  return s;
}

}  // namespace

int ClosedPort() {
  int port = 0;
  const int s = ListenLoopback(&port);
  if (s >= 0) ::close(s);
  return port;
}

ScriptedPeer::ScriptedPeer() { m_listen = ListenLoopback(&m_port); }

ScriptedPeer::~ScriptedPeer() {
  Drop();
  if (m_listen >= 0) ::close(m_listen);
}

std::string ScriptedPeer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

void ScriptedPeer::Drop() {
  if (m_conn >= 0) ::close(m_conn);
  m_conn = -1;
  // Whatever that connection still carried belongs to it, not to the next.
  m_in.clear();
  m_frames.clear();
}

void ScriptedPeer::Send(net::NetMessage* msg) {
  MessagePtr hold((msg->AddRef(), msg));
  unsigned char header[net::kFrameHeaderSize];
  msg->WriteHeader(header);
  SendRaw(header, sizeof header);
  if (msg->GetSize() > 0) SendRaw(msg->GetData(), msg->GetSize());
}

void ScriptedPeer::SendRaw(const void* bytes, int count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (count > 0 && m_conn >= 0) {
    const ssize_t n = ::send(m_conn, p, count, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        pollfd pfd{m_conn, POLLOUT, 0};
        ::poll(&pfd, 1, 10);
        continue;
      }
      return;
    }
    p += n;
    count -= static_cast<int>(n);
  }
}

void ScriptedPeer::Poll() {
  if (m_conn < 0) {
    if (m_listen < 0) return;
    pollfd pfd{m_listen, POLLIN, 0};
    if (::poll(&pfd, 1, 1) <= 0) return;
    m_conn = ::accept(m_listen, nullptr, nullptr);
    if (m_conn < 0) return;
    m_sawClose = false;
    m_in.clear();
  }
  pollfd pfd{m_conn, POLLIN, 0};
  if (::poll(&pfd, 1, 1) <= 0) return;
  unsigned char buf[65536];
  const ssize_t n = ::recv(m_conn, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0) {
    m_sawClose = true;
    return;
  }
  if (n > 0) {
    m_in.insert(m_in.end(), buf, buf + n);
    ParseFrames();
  }
}

void ScriptedPeer::ParseFrames() {
  size_t pos = 0;
  while (m_in.size() - pos >= net::kFrameHeaderSize) {
    auto* msg = new net::NetMessage;
    MessagePtr frame((msg->AddRef(), msg));
    if (frame->ParseHeader(m_in.data() + pos, static_cast<int>(m_in.size() - pos)) < 0) {
      // The client never frames badly; make it visible rather than loop.
      m_in.clear();
      m_frames.push_back(std::move(frame));
      return;
    }
    const int need = frame->Remaining();
    if (m_in.size() - pos - net::kFrameHeaderSize < static_cast<size_t>(need)) break;
    frame->AppendPayload(m_in.data() + pos + net::kFrameHeaderSize, need);
    pos += net::kFrameHeaderSize + need;
    if (frame->GetType() == net::kKeepalive) ++m_keepalives;
    m_frames.push_back(std::move(frame));
  }
  m_in.erase(m_in.begin(), m_in.begin() + static_cast<long>(pos));
}

int ScriptedPeer::Pump(engine::IntervalClient& client) {
  const int result = client.Run();
  Poll();
  return result;
}

bool ScriptedPeer::PumpUntil(engine::IntervalClient& client, const std::function<bool()>& done, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    Pump(client);
  }
  return done();
}

MessagePtr ScriptedPeer::Expect(engine::IntervalClient& client) {
  auto nextReal = [this] {
    while (!m_frames.empty() && m_frames.front()->GetType() == net::kKeepalive) m_frames.pop_front();
    return !m_frames.empty();
  };
  if (!PumpUntil(client, nextReal)) return nullptr;
  MessagePtr frame = std::move(m_frames.front());
  m_frames.pop_front();
  return frame;
}

}  // namespace enginetest
