// The audio thread fills the queue while the run entry drains and recycles:
// every accepted block must arrive once, in order, with its own samples, and
// every marker must arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/sampleblockqueue.h"

using engine::SampleBlock;
using engine::SampleBlockQueue;

TEST(SampleBlockQueueStress, ProducerAndConsumerThreads) {
  constexpr int kBlocks = 20000;
  SampleBlockQueue q;
  std::atomic<bool> done{false};
  // This list and the marker count are plain variables written by the producer alone. The main
  // thread reads them after join(), which is what orders the accesses.
  std::vector<int> accepted;
  int markers = 0;

  std::thread producer([&] {
    std::vector<float> samples(2 * 300);
    for (int seq = 0; seq < kBlocks; ++seq) {
      // The length follows from the sequence number, so the reader can work it out again from a
      // sample: block 299 has 300 frames, block 300 has 1.
      const int frames = seq % 300 + 1;
      for (int i = 0; i < 2 * frames; ++i) samples[static_cast<size_t>(i)] = static_cast<float>(seq);
      if (q.AddBlock(samples.data(), frames, samples.data() + frames)) accepted.push_back(seq);
      if (seq % 97 == 0) {
        q.AddMarker(seq % 2 ? SampleBlockQueue::kMarkStop : SampleBlockQueue::kMarkEndOfInterval);
        ++markers;
      }
      if (seq % 512 == 0) std::this_thread::yield();
    }
    done.store(true);
  });

  std::vector<int> received;
  int markersReceived = 0;
  bool badBlock = false;
  for (;;) {
    // Read before the drain, not after it. If it is true, everything was queued earlier and the
    // drain below finds it; read afterwards, it could hide items added between the last kEmpty and
    // the load.
    const bool finished = done.load();
    SampleBlock* b;
    int item;
    while ((item = q.TakeItem(&b)) != SampleBlockQueue::kEmpty) {
      if (item != SampleBlockQueue::kBlock) {
        ++markersReceived;
        continue;
      }
      const int seq = static_cast<int>(b->Samples()[0]);
      const int frames = seq % 300 + 1;
      // Two channels of 4-byte floats make 8 bytes a frame. The first and last samples must both
      // carry the sequence number, which a float holds exactly in this range.
      badBlock |= b->Bytes() != 8 * frames || b->Samples()[2 * frames - 1] != static_cast<float>(seq);
      received.push_back(seq);
      q.RecycleBlock(b);
    }
    if (finished) break;
  }
  producer.join();
  EXPECT_FALSE(badBlock);
  // A full queue may refuse blocks, so the yardstick is what was accepted, not kBlocks.
  EXPECT_EQ(received, accepted);
  EXPECT_EQ(markersReceived, markers);
  EXPECT_GT(accepted.size(), 0u);
}
