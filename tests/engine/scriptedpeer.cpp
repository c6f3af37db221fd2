/*
 * Plays the server's end of a client connection over a real socket, on the same thread as the
 * client. Each round runs the client once, then accepts a connection if there is none, reads one
 * chunk of bytes and cuts it into whole frames, which queue up until Expect hands them out. Unread
 * bytes and queued frames belong to the current connection and go with it in Drop, while the count
 * of Keepalives runs on.
 */
#include "scriptedpeer.h"

#include <cstring>
#include <string>

#include "net/messages.h"

namespace enginetest {

int ClosedPort() { return testsupport::UnusedPort(); }

ScriptedPeer::~ScriptedPeer() { Drop(); }

std::string ScriptedPeer::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

void ScriptedPeer::Drop() {
  if (m_conn >= 0) testsupport::ClosePeer(m_conn);
  m_conn = -1;
  // Whatever that connection still carried belongs to it, not to the next.
  m_in.clear();
  m_frames.clear();
}

void ScriptedPeer::Send(net::NetMessage* msg) {
  // Takes a reference and gives it back on return, which releases the message; the caller must not
  // use it afterwards.
  MessagePtr hold((msg->AddRef(), msg));
  unsigned char header[net::kFrameHeaderSize];
  msg->WriteHeader(header);
  SendRaw(header, sizeof header);
  if (msg->GetSize() > 0) SendRaw(msg->GetData(), msg->GetSize());
}

void ScriptedPeer::SendRaw(const void* bytes, int count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (count > 0 && m_conn >= 0) {
    const int n = platform::SocketSend(m_conn, p, count);
    // A result of -1 is retried after waiting for room in the socket; other errors drop the rest
    // of the bytes.
    if (n == -1) {
      testsupport::WaitReady(m_conn, true, 10);
      continue;
    }
    if (n < 0) return;
    p += n;
    count -= static_cast<int>(n);
  }
}

void ScriptedPeer::Poll() {
  if (m_conn < 0) {
    m_conn = m_listener.Accept(1);
    if (m_conn < 0) return;
    m_sawClose = false;
    m_in.clear();
  }
  if (!testsupport::WaitReady(m_conn, false, 1)) return;
  unsigned char buf[65536];
  const int n = platform::SocketRecv(m_conn, buf, sizeof buf);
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
    // The payload is not complete yet. The frame object is dropped and its bytes stay in m_in, so
    // the next read parses the same header again.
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
  // Checked once more because the last round may have been the one that fulfilled it.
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
