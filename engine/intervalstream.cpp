// An interval stream's blocks: appended by the download, read by playbacks.
#include "engine/intervalstream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/bufferpool.h"
#include "platform/rawfile.h"

namespace engine {

namespace {
// Counts whole blocks at sizeof(Block) each, not appended bytes, so a stream holding a single byte
// still adds a full block. Relaxed order is enough because no other data is read on the strength
// of this number.
std::atomic<int64_t> g_bytesHeld{0};
}  // namespace

BufferPool& IntervalStream::Blocks() {
  // Never destroyed: a stream may go after the statics do.
  static BufferPool* const pool = new BufferPool(sizeof(Block));
  return *pool;
}

// The blocks were built by placement new in pool memory, so each is destroyed by hand and given
// back instead of deleted. The next pointer has to be read before its block goes.
IntervalStream::~IntervalStream() {
  for (Block* block = m_first.load(std::memory_order_relaxed); block;) {
    Block* next = block->next.load(std::memory_order_relaxed);
    block->~Block();
    Blocks().Give(block);
    g_bytesHeld.fetch_sub(static_cast<int64_t>(sizeof(Block)), std::memory_order_relaxed);
    block = next;
  }
}

int64_t IntervalStream::BytesHeld() { return g_bytesHeld.load(std::memory_order_relaxed); }

bool IntervalStream::Append(const void* data, int length) {
  const auto* from = static_cast<const char*>(data);
  while (length > 0) {
    // A block is added only when bytes are waiting for it: 20000 bytes into an empty stream put
    // 16384 in the first block and 3616 in a second.
    if (!m_last || m_last->used.load(std::memory_order_relaxed) == kBlockBytes) {
      void* memory = Blocks().Take();
      if (!memory) return false;
      auto* block = new (memory) Block;
      g_bytesHeld.fetch_add(static_cast<int64_t>(sizeof(Block)), std::memory_order_relaxed);
      // The block is linked while still empty; a reader that gets there early finds used at 0 and
      // returns 0. The release store makes the constructed fields visible to the acquire load in
      // Take.
      if (m_last)
        m_last->next.store(block, std::memory_order_release);
      else
        m_first.store(block, std::memory_order_release);
      m_last = block;
    }
    const int used = m_last->used.load(std::memory_order_relaxed);
    const int n = std::min(length, kBlockBytes - used);
    std::memcpy(m_last->data + used, from, static_cast<size_t>(n));
    // Published only once copied: a reader never sees bytes still arriving.
    m_last->used.store(used + n, std::memory_order_release);
    // With a single writer, a plain load and store cannot lose an update. The size follows the
    // block's own count, so a reader that sees the new size also finds the bytes.
    m_size.store(m_size.load(std::memory_order_relaxed) + n, std::memory_order_release);
    from += n;
    length -= n;
  }
  return true;
}

// Take stops at a block's end, so a read across the border needs several rounds.
int IntervalStream::Reader::Read(void* out, int length) {
  auto* to = static_cast<char*>(out);
  int got = 0;
  const void* data;
  for (int n; got < length && (n = Take(&data, length - got)) > 0; got += n)
    std::memcpy(to + got, data, static_cast<size_t>(n));
  return got;
}

int IntervalStream::Reader::Take(const void** data, int length) {
  if (!m_stream || length <= 0) return 0;
  for (;;) {
    if (!m_block) {
      m_block = m_stream->m_first.load(std::memory_order_acquire);
      if (!m_block) return 0;
    }
    const int used = m_block->used.load(std::memory_order_acquire);
    if (m_offset < used) {
      const int n = std::min(length, used - m_offset);
      *data = m_block->data + m_offset;
      m_offset += n;
      m_position += n;
      return n;
    }
    // Only a full block is ever left behind. In a partly filled one the reader keeps its block and
    // offset, and a later call goes on with whatever has been appended by then.
    if (used < kBlockBytes) return 0;
    const Block* next = m_block->next.load(std::memory_order_acquire);
    if (!next) return 0;
    m_block = next;
    m_offset = 0;
  }
}

// A read error or a failed append ends the loop like the end of the file does, and what was read
// so far is returned. An empty file gives an empty stream, not null.
std::shared_ptr<IntervalStream> LoadIntervalStream(const std::string& path, int64_t maxBytes) {
  FILE* file = platform::OpenCFile(path, "rb");
  if (!file) return nullptr;
  auto stream = std::make_shared<IntervalStream>();
  std::vector<char> buffer(IntervalStream::kBlockBytes);
  for (int64_t left = maxBytes; left > 0;) {
    const size_t got =
        std::fread(buffer.data(), 1, static_cast<size_t>(std::min<int64_t>(left, IntervalStream::kBlockBytes)), file);
    if (got == 0 || !stream->Append(buffer.data(), static_cast<int>(got))) break;
    left -= static_cast<int64_t>(got);
  }
  std::fclose(file);
  return stream;
}

}  // namespace engine
