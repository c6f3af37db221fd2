/*
 * Checks the block queue from a single thread, where each outcome is exact. Blocks go in with
 * AddBlock, come out through TakeItem and return through RecycleBlock, which keeps their memory
 * for a later AddBlock. Markers share the same line and keep their place among the blocks. The
 * tests cover the limit on waiting blocks, the reuse of memory, the empty queue and Clear.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/sampleblockqueue.h"

using engine::SampleBlock;
using engine::SampleBlockQueue;

TEST(SampleBlockQueue, StalledReaderHoldsAtMost129BlocksButEveryMarker) {
  SampleBlockQueue q;
  int accepted = 0;
  for (int i = 0; i < 200; ++i) {
    // The right channel is the negated left, so from block 1 on swapped channels would show.
    const std::vector<float> left(16, static_cast<float>(i)), right(16, -static_cast<float>(i));
    accepted += q.AddBlock(left.data(), 16, right.data());
  }
  // Of 200 offered blocks the last 71 are refused, and a refusal leaves the waiting ones
  // untouched.
  EXPECT_EQ(accepted, 129);
  q.AddMarker(SampleBlockQueue::kMarkEndOfInterval);
  q.AddMarker(SampleBlockQueue::kMarkStop);
  // Markers got in past the limit, but a block is still refused. The temporary vector lives until
  // the call is over.
  EXPECT_EQ(q.AddBlock(std::vector<float>(16).data(), 16), 0);

  // Arrival order survives the compactions on the way out.
  for (int i = 0; i < 129; ++i) {
    SampleBlock* b;
    ASSERT_EQ(q.TakeItem(&b), SampleBlockQueue::kBlock) << i;
    // 16 frames of two 4-byte samples are 128 bytes, or 32 samples, so index 31 is the last right
    // one.
    ASSERT_EQ(b->Bytes(), 16 * 8);
    EXPECT_EQ(b->Samples()[0], static_cast<float>(i));
    EXPECT_EQ(b->Samples()[31], -static_cast<float>(i));
    q.RecycleBlock(b);
  }
  SampleBlock* b;
  EXPECT_EQ(q.TakeItem(&b), SampleBlockQueue::kEndOfInterval);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(q.TakeItem(&b), SampleBlockQueue::kStop);
  EXPECT_EQ(q.TakeItem(&b), SampleBlockQueue::kEmpty);
  EXPECT_EQ(q.Waiting(), 0);
}

TEST(SampleBlockQueue, RecycledBlockMemoryIsReused) {
  SampleBlockQueue q;
  const std::vector<float> first(512, 0.25f), second(512, -0.5f);
  ASSERT_EQ(q.AddBlock(first.data(), 512), 1);
  SampleBlock* a;
  ASSERT_EQ(q.TakeItem(&a), SampleBlockQueue::kBlock);
  const float* memory = a->Samples();
  q.RecycleBlock(a);

  ASSERT_EQ(q.AddBlock(second.data(), 512), 1);
  SampleBlock* b;
  ASSERT_EQ(q.TakeItem(&b), SampleBlockQueue::kBlock);
  // After RecycleBlock the old pointer is just compared, not read through. Object and sample
  // buffer must both be the same ones.
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->Samples(), memory);
  EXPECT_EQ(b->Bytes(), 512 * 4);
  // The last sample comes from the second input, so the reused buffer was refilled to its end.
  EXPECT_EQ(b->Samples()[511], -0.5f);
  q.RecycleBlock(b);
}

TEST(SampleBlockQueue, EmptyQueueReportsEmptyAndStaysUsable) {
  SampleBlockQueue q;
  // Starts as a non-null pointer that is never read through, so the null below must have been
  // written by TakeItem.
  SampleBlock* b = reinterpret_cast<SampleBlock*>(&q);
  EXPECT_EQ(q.TakeItem(&b), SampleBlockQueue::kEmpty);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(q.Waiting(), 0);
  q.RecycleBlock(nullptr);  // a marker value is not a block
  const float one = 1.0f;
  ASSERT_EQ(q.AddBlock(&one, 1), 1);
  EXPECT_EQ(q.Waiting(), 1);
}

TEST(SampleBlockQueue, ClearFreesWaitingAndRecycledBlocks) {
  SampleBlockQueue q;
  const std::vector<float> s(64, 0.1f);
  for (int i = 0; i < 10; ++i) q.AddBlock(s.data(), 64, s.data());
  SampleBlock* b;
  ASSERT_EQ(q.TakeItem(&b), SampleBlockQueue::kBlock);
  // Clear then meets all three kinds at once: nine waiting blocks, one recycled block and a
  // marker.
  q.RecycleBlock(b);
  q.AddMarker(SampleBlockQueue::kMarkStop);
  q.Clear();  // the leak checker of the sanitizer build sees what is not freed
  EXPECT_EQ(q.Waiting(), 0);
  EXPECT_EQ(q.TakeItem(&b), SampleBlockQueue::kEmpty);
  EXPECT_EQ(q.AddBlock(s.data(), 64), 1);
}
