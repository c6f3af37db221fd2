#pragma once
// One remote interval's stream in memory: the download appends its pieces,
// each playback of it reads them with a reader of its own. Hearing an
// interval thus never waits for the disk, and the audio thread reads no
// file; the interval file is only the recording copy.
//
// Threads: one writer (the run-entry thread) and any number of readers,
// each used by one thread at a time (a playback's reader by the engine's
// decoding thread). Appending never moves bytes
// already there: the stream grows by fixed-size blocks linked behind each
// other, published with release stores, so a reader needs no lock and
// allocates nothing. A stream is shared (std::shared_ptr) by its download
// and its playbacks; every owner lets go on the run-entry thread, so the
// memory is freed there.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class BufferPool;

class IntervalStream {
  struct Block;

 public:
  // Bytes of one block: small enough that an interval's last block wastes
  // little (a typical interval is a few of them), large enough that a
  // reader seldom crosses to the next.
  static constexpr int kBlockBytes = 16 * 1024;

  IntervalStream() = default;
  ~IntervalStream();
  IntervalStream(const IntervalStream&) = delete;
  IntervalStream& operator=(const IntervalStream&) = delete;

  // Writer. False when memory could not be had; what fitted stays.
  bool Append(const void* data, int length);
  // Bytes appended so far.
  int64_t Size() const { return m_size.load(std::memory_order_acquire); }

  // The memory that all streams of the process hold, for checking that an
  // abandoned or finished interval gives it back.
  static int64_t BytesHeld();

  class Reader {
   public:
    Reader() = default;
    explicit Reader(const IntervalStream* stream) : m_stream(stream) {}
    // Up to `length` further bytes, as many as have arrived; 0 when the
    // reader has caught up with the writer.
    int Read(void* out, int length);
    // The further bytes that lie together in memory, up to `length` of them,
    // without copying: *data points at them, and the reader moves past them.
    // 0 when the reader has caught up with the writer.
    int Take(const void** data, int length);
    int64_t Position() const { return m_position; }
    // Bytes arrived that this reader has not read yet.
    int64_t Unread() const { return m_stream ? m_stream->Size() - m_position : 0; }

   private:
    const IntervalStream* m_stream = nullptr;
    const Block* m_block = nullptr;
    int m_offset = 0;
    int64_t m_position = 0;
  };

 private:
  struct Block {
    std::atomic<Block*> next{nullptr};
    std::atomic<int> used{0};
    char data[kBlockBytes];
  };

  // Where the blocks of every stream come from and go back to.
  static BufferPool& Blocks();

  std::atomic<Block*> m_first{nullptr};
  Block* m_last = nullptr;  // writer only
  std::atomic<int64_t> m_size{0};
};

// A stored interval file read whole into a new stream, at most maxBytes of
// it; none when the file cannot be opened.
std::shared_ptr<IntervalStream> LoadIntervalStream(const std::string& path, int64_t maxBytes);

}  // namespace engine
