#pragma once
// The engine's audio side: everything the audio device thread does for one
// block, and the state only it moves. It keeps the interval clock (samples
// within the interval, the tempo change at a boundary, the play time),
// mixes the local and the remote channels, taps the mix for the recordings,
// runs the master stage and the metronome, and at each boundary rotates the
// remote channels' slots and hands the clip log its numbers.
//
// Threads: Process() is the audio thread's one entry. The other operations
// are the GUI (run-entry) thread's, except the read-outs, which any thread
// may call (the MIDI clock workers read the clock too); each read-out is one
// relaxed atomic, the audio thread's latest value.
//
// What it reads of its IntervalClient, and under which rule:
// - the local channel list and their settings, under m_localLock, for the
//   whole local pass and at a boundary; a channel's upload queue lock inside;
// - the remote users, their masks and slots, under m_remoteLock, for the
//   whole remote pass and the slot rotation; the clip log's lock inside;
// - the mixing settings (master, metronome, solo, channel limit, the channel
//   source callback, catching up, the debug level) without a lock: each is
//   one relaxed atomic the GUI thread stores;
// - the mix queue for the recordings, under its own lock, alone.
// Nothing here allocates once warm (m_scratch and a queue's block grow only
// with the block size), waits for anything but those locks, touches a file
// or a socket, or formats text.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/thread.h"

namespace engine {

class IntervalClient;
class IntervalPlayback;

class AudioPath {
 public:
  explicit AudioPath(IntervalClient& client);
  ~AudioPath();
  AudioPath(const AudioPath&) = delete;
  AudioPath& operator=(const AudioPath&) = delete;

  // Audio thread: one device block. Every channel pointer points at
  // `frames` samples; the outputs are overwritten.
  void Process(float** inputs, int inputCount, float** outputs, int outputCount, int frames, int sampleRate);

  // ---- GUI thread ----------------------------------------------------------
  // The clock as before the first interval: 120 BPM and 32 BPI pending,
  // stopped, the metronome and the output meter at rest.
  void Reset();
  // The play time starts again from 0.
  void ResetElapsed();
  // The tempo to apply at the next boundary.
  void QueueTempoChange(int bpm, int bpi);
  void GetPendingTempo(int* bpm, int* bpi) const;
  // Whether a tempo still waits for the next boundary.
  bool IsTempoChangePending() const;
  // The clock runs from the next block on (every ServerConfigChange), or
  // stops (a lost connection, Disconnect).
  void SetClockRunning(bool running) { m_clockRunning.store(running ? 1 : 0, std::memory_order_relaxed); }
  // The playbacks the slot rotation retired, linked through m_retiredNext;
  // the caller holds m_remoteLock and destroys them after releasing it.
  std::unique_ptr<IntervalPlayback> TakeRetired();

  // ---- Read-outs, any thread -----------------------------------------------
  bool IsClockRunning() const { return m_clockRunning.load(std::memory_order_relaxed) != 0; }
  int IntervalLength() const { return m_intervalLength.load(std::memory_order_relaxed); }
  // Negative before the first interval.
  int IntervalPos() const { return m_intervalPos.load(std::memory_order_relaxed); }
  int ActiveBpm() const { return m_activeBpm.load(std::memory_order_relaxed); }
  int ActiveBpi() const { return m_activeBpi.load(std::memory_order_relaxed); }
  // The rate of the last block.
  int SampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
  unsigned ElapsedMs() const;
  int IntervalCount() const { return m_intervalCount.load(std::memory_order_relaxed); }
  double OutputPeak() const { return m_outputPeak.load(std::memory_order_relaxed); }

 private:
  friend class IntervalClientTestPeer;

  // Puts the pending tempo in force; m_tempoLock held, at a boundary.
  void ApplyTempoChange(int sampleRate);
  // The boundary work: the clip log's interval line, the upload markers,
  // the slot rotation.
  void StartNextInterval();
  // Under m_remoteLock: every slot of every remote user moves on by one
  // interval; the playbacks that go wait in m_retired for the GUI thread.
  void RotateSlots();
  void Retire(std::unique_ptr<IntervalPlayback> playback);
  // The samples `offset` to `offset + frames - 1` of the block; monitorOnly:
  // only the local monitoring and the master stage.
  void MixChunk(float** inputs, int inputCount, float** outputs, int outputCount, int frames, int sampleRate,
                int offset, bool monitorOnly);
  void MixLocalChannels(float** inputs, int inputCount, float** outputs, int outputCount, int frames, int offset,
                        bool monitorOnly, double decay);
  void MixRemoteChannels(float** outputs, int outputCount, int frames, int sampleRate, int offset, double decay);
  void MixMetronome(float** outputs, int outputCount, int frames, int sampleRate, int offset);

  IntervalClient& m_client;

  // ---- The interval clock -----------------------------------------------------
  mutable platform::Mutex m_tempoLock;
  int m_pendingBpm = 120;        // m_tempoLock
  int m_pendingBpi = 32;         // m_tempoLock
  int m_tempoChangePending = 1;  // m_tempoLock
  // Written here only (Reset and ResetElapsed aside, which the GUI thread
  // calls while the clock is stopped), read anywhere.
  std::atomic<int> m_activeBpm{120};
  std::atomic<int> m_activeBpi{32};
  std::atomic<int> m_clockRunning{0};
  std::atomic<int> m_intervalLength{1000};
  std::atomic<int> m_intervalPos{-1};
  std::atomic<int> m_samplesPerBeat{0};
  std::atomic<int> m_sampleRate{48000};
  std::atomic<int> m_elapsedMs{0};
  std::atomic<int> m_elapsedSamples{0};
  std::atomic<int> m_intervalCount{0};
  // The metronome's click: 0 when none sounds, else the 1-based index of
  // its next sample; whether it is the interval's first beat; samples left
  // to the next beat.
  std::atomic<int> m_clickPos{0};
  std::atomic<int> m_clickAccent{0};
  std::atomic<double> m_beatCountdown{0.0};
  std::atomic<double> m_outputPeak{0.0};

  // One local channel's processed input for the stretch; audio thread only.
  std::vector<float> m_scratch;
  // Retired playbacks; m_remoteLock.
  std::unique_ptr<IntervalPlayback> m_retired;
};

}  // namespace engine
