#pragma once
// A scripted jam server for engine tests: a real listening socket on
// 127.0.0.1 with an ephemeral port, inside the test process. The test drives
// both sides from one thread: Pump() runs the client once and moves the
// peer's bytes, so nothing depends on timing, only on the number of rounds.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/intervalclient.h"
#include "net/netmessage.h"
#include "support/loopback.h"

namespace enginetest {

struct Releaser {
  void operator()(net::NetMessage* msg) const { msg->Release(); }
};
// A received frame as a message of its own, for the net/ parsers.
using MessagePtr = std::unique_ptr<net::NetMessage, Releaser>;

class ScriptedPeer {
 public:
  ScriptedPeer() = default;
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return m_listener.Port(); }
  // "127.0.0.1:<port>"
  std::string Address() const;

  // Runs the client and polls the peer until `done` holds; false after a
  // bounded number of rounds.
  bool PumpUntil(engine::IntervalClient& client, const std::function<bool()>& done, int rounds = 3000);
  // One round: client.Run(), then the peer accepts and reads what is there.
  // Returns what client.Run() returned.
  int Pump(engine::IntervalClient& client);
  bool Connected() const { return m_conn >= 0; }

  // Builds nothing itself: takes a message from a net/ builder, writes its
  // frame and releases it.
  void Send(net::NetMessage* msg);
  void SendRaw(const void* bytes, int count);
  // Closes the accepted connection (the client sees the peer close) and
  // forgets the frames it had not handed out yet.
  void Drop();

  // The next frame from the client other than a Keepalive, pumping the
  // client until one comes; nullptr when none came.
  MessagePtr Expect(engine::IntervalClient& client);
  // Frames waiting, Keepalives included, without pumping.
  int Waiting() const { return static_cast<int>(m_frames.size()); }
  int KeepalivesSeen() const { return m_keepalives; }
  // The client closed its side (read returned 0).
  bool SawClose() const { return m_sawClose; }

 private:
  void Poll();
  void ParseFrames();

  testsupport::LoopbackListener m_listener;
  int m_conn = -1;
  bool m_sawClose = false;
  int m_keepalives = 0;
  std::vector<unsigned char> m_in;
  std::deque<MessagePtr> m_frames;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace enginetest
