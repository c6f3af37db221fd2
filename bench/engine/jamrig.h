#pragma once
// The engine in a jam, measured through its public surface only: a real
// IntervalClient logged in to the benchmark's jam server over loopback, its
// run entry called every few milliseconds on a thread of its own, and the
// calling thread as the audio device thread, playing 256-frame blocks at
// 48000 Hz with two outputs through ProcessAudioBlock.
#include <string>
#include <vector>

#include "benchstreams.h"

namespace enginebench {

struct EngineRun {
  int channels = 1;
  bool paced = true;
  // Blocks played before the measurement starts; then whole intervals' worth.
  int warmupBlocks = 188;
  int measuredBlocks = kMeasuredIntervals * kBlocksPerInterval;
  int run = 0;  // a number of its own for every run of one process
  // Also the audio thread's CPU time of every block (two more clock reads
  // per block, so not while the CPU per second is what counts).
  bool blockCpu = false;
  // The run entry's period: the window's timer and the headless client's
  // loop both call it every 50 ms, again and again while it has work.
  int runEntryMs = 50;
  // The received intervals as the desktop client keeps them (interval files
  // in the session directory) rather than as the headless client does when
  // it does not record (kept nowhere).
  bool keepIntervals = false;
};

struct SlowBlock {
  double wall = 0;  // seconds inside ProcessAudioBlock
  double cpu = 0;   // of the audio thread, when measured
  int interval = 0;
  int block = 0;    // within the interval, from 0
};

struct EngineFigures {
  bool ok = false;
  std::string error;
  // Process CPU less the jam server's relay thread over the measured
  // blocks: the audio thread, the run entry and any thread of the engine.
  double cpu = 0;
  // Its parts: the audio thread's own CPU and the run entry's; the rest is
  // the engine's decoding thread (and anything else the process runs).
  double audioCpu = 0;
  double runEntryCpu = 0;
  // Heap allocations on the audio thread inside ProcessAudioBlock, measured
  // blocks only, and the number of blocks that made any.
  long allocations = 0;
  long allocatingBlocks = 0;
  // The longest blocks, longest first: by wall time, which the device
  // sees, and by the audio thread's CPU time, which leaves out the moments
  // this machine gave the core to something else.
  std::vector<SlowBlock> slowest;
  std::vector<SlowBlock> slowestCpu;
  // The audio thread's CPU inside ProcessAudioBlock over the measured
  // blocks, when measured: its figure without the waits between blocks.
  double insideBlocksCpu = 0;
  // What the engine itself counted of the remote channels' intervals.
  int heard = 0;
  int late = 0;
  int underruns = 0;
  // Channels whose peak meter reads nothing after the last block.
  int silentChannels = 0;
  // Boundaries at which the audio thread waited for the next interval's
  // streams to reach the engine (unpaced, the network is slower).
  int gateWaits = 0;
  // The most heap the process held beyond what it held before the jam, and
  // its resident set's growth, looked at ten times in each measured
  // interval.
  long heapGrowth = 0;
  long residentGrowth = 0;
  long streamBytes = 0;  // of the heap's growth, held by interval streams then
  // Inside the file calls on the run entry's thread over the measured
  // blocks (see filecalls.h): seconds opening, writing and closing, and how
  // many calls.
  double fileOpenSeconds = 0, fileWriteSeconds = 0, fileCloseSeconds = 0;
  long fileCalls = 0;
};

EngineFigures RunEngine(const std::vector<ChannelStream>& streams, const EngineRun& run);

}  // namespace enginebench
