// The decoding thread's passes over its jobs.
#include "engine/decodingthread.h"

#include "engine/playbackdecoder.h"

#include <algorithm>
#include <chrono>

namespace engine {

DecodingThread::~DecodingThread() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_one();
  m_thread.Join();
}

bool DecodingThread::Add(std::shared_ptr<PlaybackDecoder> job) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_thread.Started() && !m_thread.Start([this] { Body(); })) return false;
  m_jobs.push_back(std::move(job));
  m_woken = true;
  ++m_wakes;
  m_wake.notify_one();
  return true;
}

void DecodingThread::Retire(std::shared_ptr<PlaybackDecoder> job) {
  if (!job) return;
  job->Cancel();
  std::unique_lock<std::mutex> lock(m_lock);
  std::erase_if(m_jobs, [&](const std::shared_ptr<PlaybackDecoder>& listed) { return listed == job; });
  m_changed.wait(lock, [&] { return m_busy != job.get(); });
  if (!m_thread.Started()) return;  // never served: nobody else feeds its cache
  m_retired.push_back(std::move(job));
  m_woken = true;
  m_wake.notify_one();
}

void DecodingThread::Wake() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_thread.Started()) return;
  m_woken = true;
  ++m_wakes;
  m_wake.notify_one();
}

void DecodingThread::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_thread.Started()) return;
  const uint64_t asked = ++m_wakes;
  m_woken = true;
  m_wake.notify_one();
  m_changed.wait(lock, [&] { return m_idleUpTo >= asked; });
}

void DecodingThread::Body() {
  std::vector<const void*> busy;  // channels, sorted
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stop) {
    if (!m_woken) m_wake.wait_for(lock, std::chrono::milliseconds(kLookMilliseconds), [&] { return m_woken || m_stop; });
    if (m_stop) break;
    m_woken = false;
    const uint64_t answering = m_wakes;
    bool worked = false;
    if (!m_retired.empty()) {
      std::vector<std::shared_ptr<PlaybackDecoder>> retired;
      retired.swap(m_retired);
      lock.unlock();
      retired.clear();
      lock.lock();
      worked = true;
    }
    // Jobs come and go while the lock is down; one added or removed in
    // the middle of a pass is seen (or missed) by the next. Every ring gets
    // its start before any gets its long run, and again after each long
    // run, so that neither a crowd of intervals arriving together nor one
    // long run leaves a ring to run dry. Only a job with work is visited.
    // A channel's next interval does not begin while the one before still
    // decodes with the channel's synthesis state (see PlaybackDecoder::Busy).
    busy.clear();
    for (const auto& job : m_jobs)
      if (job->Channel() && job->Busy()) busy.push_back(job->Channel());
    std::sort(busy.begin(), busy.end());
    auto waits = [&](const PlaybackDecoder& job) {
      return job.Channel() && job.Unstarted() && std::binary_search(busy.begin(), busy.end(), job.Channel());
    };
    auto serve = [&](size_t i, bool start) {
      if (i >= m_jobs.size()) return false;
      std::shared_ptr<PlaybackDecoder> job = m_jobs[i];
      if (job->Cancelled() || !(start ? job->WantsStart() : job->WantsRun()) || waits(*job)) return false;
      m_busy = job.get();
      lock.unlock();
      const bool did = start ? job->DecodeStart() : job->Decode();
      // Never the last owner here: Retire waits for m_busy to move on
      // before it hands the job over.
      job.reset();
      lock.lock();
      m_busy = nullptr;
      m_changed.notify_all();
      return did;
    };
    auto startAll = [&] {
      for (size_t k = 0; k < m_jobs.size(); ++k) worked = serve(k, true) || worked;
    };
    startAll();
    for (size_t i = 0; i < m_jobs.size(); ++i)
      if (serve(i, false)) {
        worked = true;
        startAll();
      }
    if (worked) {
      m_woken = true;  // once more at once, until a pass finds nothing
    } else {
      m_idleUpTo = answering;
      m_changed.notify_all();
    }
  }
  m_jobs.clear();
  m_retired.clear();
}

}  // namespace engine
