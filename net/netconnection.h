#pragma once
// The framing layer over one TcpConnection: a queue of outgoing messages
// written into the TCP send buffer as space allows, reassembly of incoming
// frames one message at a time, keepalives when the line is idle and a
// receive time-out of three keepalive intervals. Pumped by its owner; no
// thread of its own.
#include <cstdint>
#include <deque>

#include "net/netmessage.h"

namespace net {

class TcpConnection;

class NetConnection {
 public:
  static constexpr int kMaxQueued = 512;
  static constexpr int kDefaultKeepalive = 3;
  // While a license waits for the user's answer nothing pumps the client's
  // connection: both ends use this long keepalive then, so that the receive
  // time-out (three intervals) stays out of the way.
  static constexpr int kLicenseKeepalive = 45;

  // Takes ownership of the connection.
  explicit NetConnection(TcpConnection* connection);
  ~NetConnection();
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // 0 queued (or no message), -1 the queue overflowed and the message is lost.
  int Send(NetMessage* msg);
  // One step of sending and receiving; returns the next complete message (the
  // caller takes a reference while it handles it) or nullptr. Clears
  // *didWork when bytes moved; never sets it.
  NetMessage* Run(int* didWork = nullptr);
  // GetStatus codes. A failure (negative) is for good; kAlive turns into
  // kEnded when the TCP side closes.
  enum Status : int {
    kAlive = 0,          // resolving, connecting or connected
    kEnded = 1,          // the TCP side has ended (closed, refused, unresolvable)
    kBadFrame = -1,      // an invalid frame header was received
    kQueueOverflow = -2,  // too many messages waited to be sent
    kTimedOut = -3,      // nothing was received for three keepalive intervals
  };
  int GetStatus() const;
  // Graceful: queued bytes still leave before the socket closes.
  void Close();

  void SetKeepaliveInterval(int seconds) { m_keepaliveInterval = seconds; }
  int GetKeepaliveInterval() const { return m_keepaliveInterval; }
  // Both the send and the receive clock start again from now, so that a new
  // keepalive interval counts from the moment it is set.
  void RestartClocks();
  int QueuedCount() const { return static_cast<int>(m_sendQueue.size()); }
  // Bytes of the queued frames, a partly sent head counted whole.
  int64_t QueuedBytes() const { return m_queuedBytes; }
  // Gathered sending: queued messages go to the socket straight from their
  // own payloads, one system call for many of them, instead of being copied
  // into the TCP send ring first. For a sender whose messages are shared by
  // many connections (a relay); the bytes on the wire are the same.
  void SetGatherSend(bool on) { m_gather = on; }
  // While held, Run sends nothing: a relay lets a recipient's queue grow into
  // one large send, most of whose cost is the call, not the bytes. Close
  // lifts the hold.
  void SetSendHeld(bool held) { m_sendHeld = held; }
  // Called when a message is queued while none was waiting, so that an
  // owner that pumps many connections can tell which ones have output.
  using QueueWatcher = void (*)(void* context);
  void SetQueueWatcher(QueueWatcher watcher, void* context) {
    m_queueWatcher = watcher;
    m_queueWatcherContext = context;
  }
  // The calendar second from which Run has a timed duty (a keepalive to
  // queue, or the receive time-out to declare) even when no byte moves.
  int64_t NextDueSeconds() const;
  TcpConnection* GetConnection() const { return m_connection; }
  // While held, Run still sends but neither reads the socket nor takes
  // messages from the ring, so that the peer's TCP window closes and it is
  // slowed down; the receive time-out does not count the held time.
  void SetReceiveHeld(bool held);
  bool ReceiveHeld() const { return m_receiveHeld; }

 private:
  int m_status = kAlive;
  int m_keepaliveInterval = kDefaultKeepalive;
  // Pumps queued messages into the TCP send ring, as far as it takes them.
  void PumpIntoRing(int* didWork);
  // Sends queued frames straight from the messages; false when the socket
  // took nothing (blocked, or no socket to send on).
  bool SendGathered(int* didWork);

  int m_sentOfHead = -1;
  // Bytes of the head's frame (header included) sent by gathered sends.
  int m_headFrameSent = 0;
  bool m_gather = false;
  bool m_sendHeld = false;
  int64_t m_queuedBytes = 0;
  bool m_receiveHeld = false;
  QueueWatcher m_queueWatcher = nullptr;
  void* m_queueWatcherContext = nullptr;
  int64_t m_lastSendActivity;
  int64_t m_lastReceive;
  NetMessage* m_receiveMessage = nullptr;
  bool m_headerRead = false;
  TcpConnection* m_connection;
  std::deque<NetMessage*> m_sendQueue;
};

}  // namespace net
