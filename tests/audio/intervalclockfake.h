#pragma once
// The engine's interval clock as the MIDI clock reads it, set by the test:
// whether an engine exists, the interval position and the tempo. Counting
// the reads lets a test know the worker has seen what it set.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "audio/midiclockoutput.h"

class IntervalClockFake {
 public:
  IntervalClockSource Source() {
    return [this](int* position, int* bpm) {
      std::lock_guard<std::mutex> hold(m_lock);
      ++m_reads;
      m_read.notify_all();
      if (!m_exists) return false;
      *position = m_position;
      *bpm = m_bpm;
      if (m_dropArmed) {
        m_dropArmed = false;
        m_position = m_dropTo;
      }
      return true;
    };
  }
  void Set(int position, int bpm = -1, bool exists = true) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_position = position;
    if (bpm >= 0) m_bpm = bpm;
    m_exists = exists;
  }
  // The interval wraps to `position` the moment the next read has returned
  // the position before it: a reader that looks twice in a row sees the
  // wrap between its looks.
  void WrapRightAfterNextRead(int position) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_dropTo = position;
    m_dropArmed = true;
  }
  // True once the source was read `reads` more times.
  bool WaitForReads(int reads) {
    std::unique_lock<std::mutex> hold(m_lock);
    const long until = m_reads + reads;
    return m_read.wait_for(hold, std::chrono::seconds(5), [&] { return m_reads >= until; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_read;
  bool m_exists = true;
  int m_position = 0;
  int m_bpm = 120;
  long m_reads = 0;
  bool m_dropArmed = false;
  int m_dropTo = 0;
};
