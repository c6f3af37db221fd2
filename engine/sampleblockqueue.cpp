#include "engine/sampleblockqueue.h"

#include <cstring>
#include <new>
#include <utility>

namespace engine {

namespace {
constexpr uintptr_t kEndWord = 0;
constexpr uintptr_t kStopWord = ~static_cast<uintptr_t>(0);
constexpr int kWord = sizeof(uintptr_t);
// Compaction once fewer entries than this remain behind the read position.
constexpr int kCompactBelow = 64;

uintptr_t* Words(platform::GrowableBuffer& b) { return static_cast<uintptr_t*>(b.Get()); }

// The arrays only grow (until cleared), so a failed shrink can never leave a
// stale word counted.
bool Push(platform::GrowableBuffer& b, int& count, uintptr_t word) {
  if ((count + 1) * kWord > b.GetSize() && !b.Resize((count + 1) * kWord)) return false;
  Words(b)[count++] = word;
  return true;
}
}  // namespace

SampleBlockQueue::SampleBlockQueue() : m_entries(64 * kWord), m_free(64 * kWord) {}

SampleBlockQueue::~SampleBlockQueue() { Clear(); }

int SampleBlockQueue::Waiting() {
  platform::LockGuard guard(m_lock);
  return m_entryCount - m_readPos;
}

int SampleBlockQueue::AddBlock(const float* left, int frames, const float* right) {
  if (frames < 0) return 0;
  SampleBlock* block = nullptr;
  {
    platform::AudioLockGuard guard(m_lock);
    if (m_entryCount - m_readPos > kMaxWaiting) return 0;
    if (m_freeCount > 0) block = reinterpret_cast<SampleBlock*>(Words(m_free)[--m_freeCount]);
  }
  if (!block) block = new (std::nothrow) SampleBlock;
  if (!block) return 0;

  // Copying outside the lock keeps the run entry from waiting on it.
  const int channelBytes = frames * 4;
  const int bytes = right ? 2 * channelBytes : channelBytes;
  const bool filled = block->Fill(bytes);
  if (filled && bytes > 0) {
    float* p = block->Samples();
    std::memcpy(p, left, static_cast<size_t>(channelBytes));
    if (right) std::memcpy(p + frames, right, static_cast<size_t>(channelBytes));
  }

  platform::AudioLockGuard guard(m_lock);
  if (filled && Push(m_entries, m_entryCount, reinterpret_cast<uintptr_t>(block))) return 1;
  // Out of memory: these samples are lost, the block is kept for later.
  if (!Push(m_free, m_freeCount, reinterpret_cast<uintptr_t>(block))) delete block;
  return 0;
}

bool SampleBlock::Fill(int bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes > m_samples.GetSize() && !m_samples.Resize(bytes)) return false;
  m_bytes = bytes;
  return true;
}

void SampleBlockQueue::AddMarker(Marker marker) {
  platform::AudioLockGuard guard(m_lock);
  Push(m_entries, m_entryCount, marker == kMarkStop ? kStopWord : kEndWord);
}

int SampleBlockQueue::TakeItem(SampleBlock** block) {
  *block = nullptr;
  platform::LockGuard guard(m_lock);
  if (m_readPos >= m_entryCount) return kEmpty;
  uintptr_t* words = Words(m_entries);
  const uintptr_t entry = words[m_readPos++];
  const int remaining = m_entryCount - m_readPos;
  if (remaining < kCompactBelow) {
    std::memmove(words, words + m_readPos, static_cast<size_t>(remaining) * kWord);
    m_entryCount = remaining;
    m_readPos = 0;
  }
  if (entry == kEndWord) return kEndOfInterval;
  if (entry == kStopWord) return kStop;
  *block = reinterpret_cast<SampleBlock*>(entry);
  return kBlock;
}

void SampleBlockQueue::RecycleBlock(SampleBlock* block) {
  const auto word = reinterpret_cast<uintptr_t>(block);
  if (word == kEndWord || word == kStopWord) return;
  platform::LockGuard guard(m_lock);
  if (!Push(m_free, m_freeCount, word)) delete block;
}

void SampleBlockQueue::Clear() {
  // Taken out under the lock, freed after it: the audio thread never waits
  // for the blocks to be freed.
  platform::GrowableBuffer entries(m_entries.GetGranularity()), free(m_free.GetGranularity());
  int readPos, entryCount, freeCount;
  {
    platform::LockGuard guard(m_lock);
    std::swap(entries, m_entries);
    std::swap(free, m_free);
    readPos = std::exchange(m_readPos, 0);
    entryCount = std::exchange(m_entryCount, 0);
    freeCount = std::exchange(m_freeCount, 0);
  }
  for (int i = readPos; i < entryCount; ++i) {
    const uintptr_t entry = Words(entries)[i];
    if (entry != kEndWord && entry != kStopWord) delete reinterpret_cast<SampleBlock*>(entry);
  }
  for (int i = 0; i < freeCount; ++i) delete reinterpret_cast<SampleBlock*>(Words(free)[i]);
}

}  // namespace engine
