#pragma once
// The jam server of the engine benchmark, on a real loopback socket: it logs
// the client in, sets the tempo, announces the remote users' channels and
// then relays every channel's next interval during the current one (a new
// ChannelGuid, its ServerIntervalBegin, its pieces, the last one flagged),
// following the device frames the audio thread has played. Behind each
// interval's last pieces it sends a chat line "FENCE" with the number of the
// interval they are for, so that the audio thread can tell that they have
// reached the engine.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "benchstreams.h"
#include "engine/intervalclient.h"
#include "scriptedpeer.h"

namespace enginebench {

class JamPeer {
 public:
  // The first `channels` of `streams`; `run` names this run's intervals.
  JamPeer(const std::vector<ChannelStream>& streams, int channels, int run);
  ~JamPeer() { Stop(); }
  JamPeer(const JamPeer&) = delete;
  JamPeer& operator=(const JamPeer&) = delete;

  // Connects the client and logs it in, sets the tempo and announces the
  // channels, which `fenced` (set from the client's chat callback) reaching
  // -1 confirms. Drives the client's run entry itself; false when any of it
  // did not come.
  bool Open(engine::IntervalClient& client, const std::atomic<int>& fenced);
  // From here on its own thread relays what is due by `frames`, until Stop,
  // beginning with interval 0's streams, due before the first block. The
  // client's run entry must be running: the streams do not fit in the
  // socket's buffers.
  void Start(const std::atomic<long>& frames);
  void Stop();
  // CPU time of the relay thread so far.
  double RelayCpu() const;

 private:
  // Everything due in absolute device frames [from, to).
  void SendDue(long from, long to);
  void SendBegin(int channel, int interval);

  const std::vector<ChannelStream>& m_streams;
  const int m_channels;
  const int m_run;
  int m_fenceFrame = 0;  // interval frame after every channel's last piece
  enginetest::ScriptedPeer m_peer;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  clockid_t m_threadClock{};
};

}  // namespace enginebench
