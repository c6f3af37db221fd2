#pragma once
// The engine's decoding thread: it keeps the rings of every remote interval
// that may be heard soon filled from the bytes that have arrived, so that the
// audio thread never decodes.
//
// Threads: Add, Retire, Wake, NoteArrival, WakeForArrivals and WaitIdle run
// on the run-entry (GUI) thread; WaitIdle also on a thread that renders
// faster than a device plays.
// m_lock guards the job list and is shared only with those threads: the
// decoding thread never holds it while it decodes, and the audio thread
// never takes it (a ring it drains is noticed by the periodic look).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"

namespace engine {

class PlaybackDecoder;

class DecodingThread {
 public:
  // How often the thread looks at the rings unasked: a ring is refilled
  // from its half mark, over half a second ahead, so looking more often
  // only wakes the thread for nothing (each wake, paced, costs it cold
  // caches); arrivals and boundaries wake it at once anyway.
  static constexpr int kLookMilliseconds = 50;

  DecodingThread() = default;
  // Stops and joins the thread; the jobs still listed are let go.
  ~DecodingThread();
  DecodingThread(const DecodingThread&) = delete;
  DecodingThread& operator=(const DecodingThread&) = delete;

  // Serves the job from now on (the thread starts with the first job).
  // False when no thread could be started: the caller decodes for itself.
  bool Add(std::shared_ptr<PlaybackDecoder> job);
  // Cancels the job and returns once the thread reads its stream no more,
  // so that the caller may free the stream; the wait is at most one piece's
  // decoding. The job itself is destroyed on the decoding thread: a
  // channel's decoders share its setup cache, so only the thread that feeds
  // them may destroy them.
  void Retire(std::shared_ptr<PlaybackDecoder> job);
  // Bytes arrived, or a boundary passed: a pass over every job soon.
  void Wake();
  // A piece of bytes arrived. The wake waits for WakeForArrivals, one for
  // all the pieces a run of the run entry brings (each wake is a pass over
  // every job), or for so many pieces, for a flood that never lets the run
  // entry find the network quiet.
  void NoteArrival() {
    if (++m_arrivals >= kArrivalsPerWake) WakeForArrivals();
  }
  void WakeForArrivals() {
    if (m_arrivals == 0) return;
    m_arrivals = 0;
    Wake();
  }
  // Returns once a pass that began after this call found nothing it could
  // decode. For tests that must play deterministically: the thread has
  // really done all the work there was, nothing is decoded here.
  void WaitIdle();

 private:
  void Body();

  std::mutex m_lock;
  std::condition_variable m_wake;     // to the decoding thread
  std::condition_variable m_changed;  // from it: a job let go, a pass idle
  std::vector<std::shared_ptr<PlaybackDecoder>> m_jobs;     // m_lock
  std::vector<std::shared_ptr<PlaybackDecoder>> m_retired;  // m_lock: to be destroyed
  const PlaybackDecoder* m_busy = nullptr;               // m_lock: the job being decoded
  bool m_woken = false;                                  // m_lock
  bool m_stop = false;                                   // m_lock
  uint64_t m_wakes = 0;      // m_lock: wake-ups asked for
  uint64_t m_idleUpTo = 0;   // m_lock: the wake-ups an idle pass has answered
  platform::Thread m_thread;  // started with the first job
  static constexpr int kArrivalsPerWake = 64;
  int m_arrivals = 0;  // run-entry thread only: pieces since the last wake
};

}  // namespace engine
