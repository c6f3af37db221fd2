#include "jamrig.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/intervalstream.h"
#include "filecalls.h"
#include "jampeer.h"
#include "support/allocationcount.h"
#include "support/scratchdir.h"

namespace enginebench {
namespace {

using testsupport::CountAllocations;
using testsupport::CountedAllocations;

constexpr size_t kSlowestKept = 5;
// The heap is looked at ten times per interval, the last time in its last
// block (when the next interval's streams are all in as well).
constexpr int kHeapLookBlocks = kBlocksPerInterval / 10;
static_assert(kBlocksPerInterval % kHeapLookBlocks == 0, "a look in every interval's last block");
constexpr auto kStreamsTimeout = std::chrono::seconds(20);

void NoteFence(void* user, engine::IntervalClient*, const char** fields, int count) {
  if (count >= 2 && fields[0] && fields[1] && std::strcmp(fields[0], "FENCE") == 0)
    static_cast<std::atomic<int>*>(user)->store(std::atoi(fields[1]));
}

// Before the first block of `interval`: its streams must have reached the
// engine, or the benchmark would measure underruns instead of playing.
// False when they do not come at all.
bool AwaitStreams(const std::atomic<int>& fenced, int interval, int* waits) {
  if (fenced.load() >= interval) return true;
  // Interval 0's streams are sent as the jam starts; waiting for them is
  // part of setting it up.
  if (interval > 0) ++*waits;
  const auto until = Clock::now() + kStreamsTimeout;
  while (fenced.load() < interval) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Bytes of the heap handed out and not given back, wherever they came from.
long HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

void KeepSlowest(std::vector<SlowBlock>& slowest, const SlowBlock& block, double SlowBlock::*key) {
  if (slowest.size() == kSlowestKept && block.*key <= slowest.back().*key) return;
  slowest.insert(std::upper_bound(slowest.begin(), slowest.end(), block,
                                  [key](const SlowBlock& a, const SlowBlock& b) { return a.*key > b.*key; }),
                 block);
  if (slowest.size() > kSlowestKept) slowest.pop_back();
}

}  // namespace

EngineFigures RunEngine(const std::vector<ChannelStream>& streams, const EngineRun& run) {
  EngineFigures figures;
  const long heapBefore = HeapInUse();
  const long residentBefore = ResidentBytes();
  testsupport::ScratchDir dir;
  JamPeer peer(streams, run.channels, run.run);
  engine::IntervalClient client;
  client.SetWorkDir(dir.Path().c_str());
  // As the headless client keeps them when it does not record (gone after
  // use), or as the desktop client does.
  client.m_saveLocalIntervals = run.keepIntervals ? 1 : -1;
  std::atomic<int> fenced{-2};
  client.m_chatCallback = &NoteFence;
  client.m_chatUser = &fenced;
  if (!peer.Open(client, fenced)) {
    figures.error = "the session did not come up";
    return figures;
  }

  std::atomic<long> frames{0};
  std::atomic<bool> stop{false};
  peer.Start(frames);
  std::thread runEntry([&] {
    CountFileCalls(true);
    while (!stop.load(std::memory_order_relaxed)) {
      while (client.Run() == 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(run.runEntryMs));
    }
  });

  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  BlockPacer pacer(run.paced);
  double cpuStart = 0;
  double relayStart = 0;
  double audioStart = 0;
  double runEntryStart = 0;
  clockid_t runEntryClock{};
  const bool runEntryClocked = pthread_getcpuclockid(runEntry.native_handle(), &runEntryClock) == 0;
  auto runEntryCpu = [&] { return runEntryClocked ? CpuSeconds(runEntryClock) : 0.0; };
  bool ok = true;
  for (int b = 0; ok && b < run.warmupBlocks + run.measuredBlocks; ++b) {
    if (b % kBlocksPerInterval == 0) ok = AwaitStreams(fenced, b / kBlocksPerInterval, &figures.gateWaits);
    // The device is started once the jam is set up, not before interval 0's
    // streams have come.
    if (b == 0) pacer.Restart();
    pacer.Wait();
    // Back to back, the audio thread plays far faster than a device and
    // would outrun the decoding thread, losing what it has not decoded yet
    // (less work, not a cheaper engine). Every ring holds a start of 16
    // blocks after a wait, so waiting every 8 blocks loses nothing; the
    // waiting's own cost counts in the engine's figure.
    if (!run.paced && b % 8 == 0) client.WaitForDecoding();
    const bool measured = b >= run.warmupBlocks;
    if (b == run.warmupBlocks) {
      cpuStart = ProcessCpu();
      relayStart = peer.RelayCpu();
      audioStart = ThreadCpu();
      runEntryStart = runEntryCpu();
      ResetFileCalls();
    }
    CountAllocations(measured);
    const double cpu = run.blockCpu ? ThreadCpu() : 0;
    const auto start = Clock::now();
    client.ProcessAudioBlock(nullptr, 0, outputs, 2, kBlock, kRate);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const SlowBlock block{wall, run.blockCpu ? ThreadCpu() - cpu : 0, b / kBlocksPerInterval, b % kBlocksPerInterval};
    if (measured) {
      const long made = CountedAllocations();
      CountAllocations(false);
      figures.allocations += made;
      figures.allocatingBlocks += made > 0;
      KeepSlowest(figures.slowest, block, &SlowBlock::wall);
      if (run.blockCpu) KeepSlowest(figures.slowestCpu, block, &SlowBlock::cpu);
      figures.insideBlocksCpu += block.cpu;
      if ((b + 1) % kHeapLookBlocks == 0) {
        const long growth = HeapInUse() - heapBefore;
        if (growth > figures.heapGrowth) {
          figures.heapGrowth = growth;
          figures.streamBytes = static_cast<long>(engine::IntervalStream::BytesHeld());
        }
        figures.residentGrowth = std::max(figures.residentGrowth, ResidentBytes() - residentBefore);
      }
    }
    frames.store(static_cast<long>(b + 1) * kBlock, std::memory_order_release);
  }
  if (ok) {
    figures.cpu = (ProcessCpu() - cpuStart) - (peer.RelayCpu() - relayStart);
    figures.audioCpu = ThreadCpu() - audioStart;
    figures.runEntryCpu = runEntryCpu() - runEntryStart;
    figures.fileOpenSeconds = FileCallSeconds(FileCall::kOpen);
    figures.fileWriteSeconds = FileCallSeconds(FileCall::kWrite);
    figures.fileCloseSeconds = FileCallSeconds(FileCall::kClose);
    figures.fileCalls = FileCallCount();
  }
  // The relay first: it may be waiting for the run entry to read.
  peer.Stop();
  stop.store(true);
  runEntry.join();

  for (int user = 0; user < client.GetRemoteUserCount(); ++user)
    for (int n = 0, c; (c = client.EnumRemoteUserChannels(user, n)) >= 0; ++n)
      figures.silentChannels += client.GetRemoteChannelPeak(user, c) < 0.001;
  for (const engine::RemoteChannelSummary& channel : client.GetRemoteChannelSummaries()) {
    figures.heard += channel.heard;
    figures.late += channel.late;
    figures.underruns += channel.underruns;
  }
  figures.ok = ok;
  if (!ok) figures.error = "an interval's streams did not reach the engine";
  return figures;
}

}  // namespace enginebench
