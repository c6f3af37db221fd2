// The in-memory interval stream: what a reader gets back across block
// edges, a reader that catches up with the writer, a stored file read into
// one, and a writer and a reader on two threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "codec/audiocheck.h"
#include "engine/intervalstream.h"

namespace {

using engine::IntervalStream;
constexpr int kBlock = IntervalStream::kBlockBytes;

std::vector<unsigned char> Pattern(size_t n, uint32_t seed) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<unsigned char>(seed >> 24);
  }
  return bytes;
}

TEST(IntervalStream, ReadersGetEveryByteInOrderAcrossBlockEdges) {
  struct Case {
    int total, piece, read;
  } cases[] = {
      {0, 1, 128},                  // nothing yet
      {1, 1, 128},                  // one byte
      {kBlock, kBlock, 128},        // exactly one block: the reader must not wait for a next one
      {kBlock + 1, 1000, 128},      // a piece straddling the edge
      {3 * kBlock + 77, 16000, 7},  // several blocks, odd read sizes
      {2 * kBlock, 5, kBlock * 2},  // reads larger than a block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    const int64_t heldBefore = IntervalStream::BytesHeld();
    const std::vector<unsigned char> bytes = Pattern(static_cast<size_t>(c.total), static_cast<uint32_t>(c.total));
    {
      IntervalStream stream;
      IntervalStream::Reader early(&stream);  // made before anything arrived
      std::vector<unsigned char> got;
      std::vector<unsigned char> room(static_cast<size_t>(c.read));
      for (int at = 0; at < c.total; at += c.piece) {
        ASSERT_TRUE(stream.Append(bytes.data() + at, std::min(c.piece, c.total - at)));
        // The reader drains what has come, then finds nothing more.
        for (int n; (n = early.Read(room.data(), c.read)) > 0;) got.insert(got.end(), room.data(), room.data() + n);
      }
      EXPECT_EQ(stream.Size(), c.total);
      EXPECT_EQ(got, bytes);
      EXPECT_EQ(early.Position(), c.total);
      EXPECT_EQ(early.Read(room.data(), c.read), 0);

      IntervalStream::Reader late(&stream);  // a second playback of the same stream
      std::vector<unsigned char> again;
      for (int n; (n = late.Read(room.data(), c.read)) > 0;) again.insert(again.end(), room.data(), room.data() + n);
      EXPECT_EQ(again, bytes);

      IntervalStream::Reader spans(&stream);  // the interval file's writer, copying nothing
      std::vector<unsigned char> taken;
      const void* data = nullptr;
      for (int n; (n = spans.Take(&data, c.read)) > 0;) {
        EXPECT_LE(n, c.read);
        taken.insert(taken.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + n);
      }
      EXPECT_EQ(taken, bytes);
      EXPECT_EQ(spans.Position(), c.total);
      EXPECT_GE(IntervalStream::BytesHeld() - heldBefore, c.total);
    }
    EXPECT_EQ(IntervalStream::BytesHeld(), heldBefore);
  }
}

TEST(IntervalStream, StoredFileIsReadUpToTheLimit) {
  audiocheck::ScratchDir dir;
  const std::vector<unsigned char> bytes = Pattern(kBlock * 2 + 100, 9);
  ASSERT_TRUE(audiocheck::WriteFile(dir.File("f"), bytes.data(), bytes.size()));
  EXPECT_EQ(engine::LoadIntervalStream(dir.File("missing"), 1 << 20), nullptr);
  for (int64_t limit : {int64_t{1} << 20, int64_t{kBlock + 5}}) {
    auto stream = engine::LoadIntervalStream(dir.File("f"), limit);
    ASSERT_TRUE(stream);
    const size_t expected = std::min<size_t>(bytes.size(), static_cast<size_t>(limit));
    std::vector<unsigned char> got(bytes.size() + 10);
    IntervalStream::Reader reader(stream.get());
    ASSERT_EQ(reader.Read(got.data(), static_cast<int>(got.size())), static_cast<int>(expected));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(expected), bytes.begin()));
  }
}

// The download's thread appends while the audio thread reads, as in a
// playback that starts before its interval has fully arrived.
TEST(IntervalStreamThreads, AReaderBehindAWriterSeesExactlyWhatWasAppended) {
  const std::vector<unsigned char> bytes = Pattern(static_cast<size_t>(kBlock) * 12 + 333, 5);
  IntervalStream stream;
  std::vector<unsigned char> got;
  got.reserve(bytes.size());
  std::thread reader([&] {
    IntervalStream::Reader r(&stream);
    unsigned char room[300];
    uint32_t seed = 1;
    while (got.size() < bytes.size()) {
      seed = seed * 1664525u + 1013904223u;
      const int n = r.Read(room, 1 + static_cast<int>(seed >> 24));
      if (n == 0) std::this_thread::yield();
      got.insert(got.end(), room, room + n);
    }
  });
  uint32_t seed = 2;
  for (size_t at = 0; at < bytes.size();) {
    seed = seed * 1664525u + 1013904223u;
    const size_t n = std::min<size_t>(bytes.size() - at, 1 + (seed >> 18));
    ASSERT_TRUE(stream.Append(bytes.data() + at, static_cast<int>(n)));
    at += n;
  }
  reader.join();
  EXPECT_EQ(got, bytes);
}

}  // namespace
