#pragma once
// Audio from the audio device thread to the run entry. The audio thread adds
// blocks and interval markers; the run entry takes them in arrival order and
// hands each block back, so that in steady state the audio thread reuses
// memory instead of allocating.
//
// Threads: AddBlock and AddMarker on the audio thread; TakeItem, RecycleBlock
// and Clear on the run-entry (GUI) thread. The queue's lock is held only for
// each call's own bookkeeping, never while samples are copied, and nothing
// else is locked under it.
#include <cstdint>

#include "platform/growablebuffer.h"
#include "platform/thread.h"

namespace engine {

// Planar samples: all of channel 0, then all of channel 1 when there is one.
// A block only ever grows: a recycled block refilled with a shorter stretch
// (the two parts of a device block split at a boundary) keeps its memory, so
// the audio thread does not reallocate at every boundary.
class SampleBlock {
 public:
  SampleBlock() : m_samples(64) {}
  float* Samples() const { return static_cast<float*>(m_samples.Get()); }
  int Bytes() const { return m_bytes; }
  // Makes room for `bytes`, the block's size from now on; false (and nothing
  // changed) when memory could not be had.
  bool Fill(int bytes);

 private:
  platform::GrowableBuffer m_samples;
  int m_bytes = 0;
};

class SampleBlockQueue {
 public:
  // What TakeItem found.
  enum Item { kEmpty = 0, kBlock = 1, kEndOfInterval = 2, kStop = 3 };
  enum Marker { kMarkEndOfInterval = kEndOfInterval, kMarkStop = kStop };
  // A block is refused while more than this many entries wait.
  static constexpr int kMaxWaiting = 128;

  SampleBlockQueue();
  ~SampleBlockQueue();
  SampleBlockQueue(const SampleBlockQueue&) = delete;
  SampleBlockQueue& operator=(const SampleBlockQueue&) = delete;

  // Copies `frames` samples of `left` (and of `right` after them, when given)
  // into a block. Returns 1 when queued, 0 when dropped (queue full, or no
  // memory).
  int AddBlock(const float* left, int frames, const float* right = nullptr);
  // Markers are queued even when the queue is full.
  void AddMarker(Marker marker);
  // Removes the oldest entry. For kBlock, *block receives it and belongs to
  // the caller until RecycleBlock; for every other result *block is nullptr.
  int TakeItem(SampleBlock** block);
  void RecycleBlock(SampleBlock* block);
  // Frees every waiting and every recycled block.
  void Clear();

  int Waiting();

 private:
  // Entry words: a SampleBlock pointer, or one of the two marker values.
  platform::GrowableBuffer m_entries;
  int m_entryCount = 0;
  int m_readPos = 0;
  platform::GrowableBuffer m_free;
  int m_freeCount = 0;
  platform::Mutex m_lock;
};

}  // namespace engine
