#pragma once
// The engine's own state, for tests whose subject it is: a connection state
// reached without a server, a solo bit, the downloads in progress, the slots
// of a remote channel. Everything a test can see through the engine's
// operations it sees there; this is for what only the engine knows.
//
// Each function hands out the field itself, so a test reads, writes or locks
// it as the engine does, under the same rules of threads and locks.
#include "engine/intervalclient.h"
#include "engine/intervaldownload.h"
#include "engine/localchannel.h"
#include "engine/remoteuser.h"

namespace engine {

class IntervalClientTestPeer {
 public:
  static auto& State(IntervalClient& c) { return c.m_state; }
  static auto& AwaitingAuthReply(IntervalClient& c) { return c.m_awaitingAuthReply; }
  static auto& ServerKeepalive(IntervalClient& c) { return c.m_serverKeepalive; }
  static auto& Host(IntervalClient& c) { return c.m_host; }
  static auto& User(IntervalClient& c) { return c.m_user; }
  static auto& ErrorText(IntervalClient& c) { return c.m_errorText; }
  static auto& MaxLocalChannels(IntervalClient& c) { return c.m_maxLocalChannels; }
  static auto& PendingBpm(IntervalClient& c) { return c.m_audio.m_pendingBpm; }
  static auto& PendingBpi(IntervalClient& c) { return c.m_audio.m_pendingBpi; }
  static auto& TempoChangePending(IntervalClient& c) { return c.m_audio.m_tempoChangePending; }
  static auto& ActiveBpm(IntervalClient& c) { return c.m_audio.m_activeBpm; }
  static auto& ActiveBpi(IntervalClient& c) { return c.m_audio.m_activeBpi; }
  static auto& ClockRunning(IntervalClient& c) { return c.m_audio.m_clockRunning; }
  static auto& IntervalLength(IntervalClient& c) { return c.m_audio.m_intervalLength; }
  static auto& IntervalPos(IntervalClient& c) { return c.m_audio.m_intervalPos; }
  static auto& SamplesPerBeat(IntervalClient& c) { return c.m_audio.m_samplesPerBeat; }
  static auto& SampleRate(IntervalClient& c) { return c.m_audio.m_sampleRate; }
  static auto& ElapsedMs(IntervalClient& c) { return c.m_audio.m_elapsedMs; }
  static auto& ElapsedSamples(IntervalClient& c) { return c.m_audio.m_elapsedSamples; }
  static auto& SoloActive(IntervalClient& c) { return c.m_soloActive; }
  static auto& RemoteUsers(IntervalClient& c) { return c.m_remoteUsers; }
  static auto& LocalChannels(IntervalClient& c) { return c.m_localChannels; }
  static auto& Downloads(IntervalClient& c) { return c.m_downloads; }
  static auto& OutputQueue(IntervalClient& c) { return c.m_outputQueue; }
  static auto& RemoteLock(IntervalClient& c) { return c.m_remoteLock; }
  static auto& LocalLock(IntervalClient& c) { return c.m_localLock; }
  static auto& TempoLock(IntervalClient& c) { return c.m_audio.m_tempoLock; }
  static auto& Decoding(IntervalClient& c) { return c.m_decodingThread; }
};

}  // namespace engine
