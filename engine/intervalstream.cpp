// An interval stream's blocks: appended by the download, read by playbacks.
#include "engine/intervalstream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/rawfile.h"

namespace engine {

namespace {
std::atomic<int64_t> g_bytesHeld{0};
}  // namespace

IntervalStream::~IntervalStream() {
  for (Block* block = m_first.load(std::memory_order_relaxed); block;) {
    Block* next = block->next.load(std::memory_order_relaxed);
    delete block;
    g_bytesHeld.fetch_sub(static_cast<int64_t>(sizeof(Block)), std::memory_order_relaxed);
    block = next;
  }
}

int64_t IntervalStream::BytesHeld() { return g_bytesHeld.load(std::memory_order_relaxed); }

bool IntervalStream::Append(const void* data, int length) {
  const auto* from = static_cast<const char*>(data);
  while (length > 0) {
    if (!m_last || m_last->used.load(std::memory_order_relaxed) == kBlockBytes) {
      auto* block = new (std::nothrow) Block;
      if (!block) return false;
      g_bytesHeld.fetch_add(static_cast<int64_t>(sizeof(Block)), std::memory_order_relaxed);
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
    m_size.store(m_size.load(std::memory_order_relaxed) + n, std::memory_order_release);
    from += n;
    length -= n;
  }
  return true;
}

int IntervalStream::Reader::Read(void* out, int length) {
  if (!m_stream) return 0;
  auto* to = static_cast<char*>(out);
  int got = 0;
  while (got < length) {
    if (!m_block) {
      m_block = m_stream->m_first.load(std::memory_order_acquire);
      if (!m_block) break;
    }
    const int used = m_block->used.load(std::memory_order_acquire);
    if (m_offset < used) {
      const int n = std::min(length - got, used - m_offset);
      std::memcpy(to + got, m_block->data + m_offset, static_cast<size_t>(n));
      m_offset += n;
      got += n;
      continue;
    }
    // The writer links a new block only behind a full one.
    if (used < kBlockBytes) break;
    const Block* next = m_block->next.load(std::memory_order_acquire);
    if (!next) break;
    m_block = next;
    m_offset = 0;
  }
  m_position += got;
  return got;
}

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
