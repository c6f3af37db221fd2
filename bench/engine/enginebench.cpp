// What the engine costs to play remote channels, against what libvorbis alone
// costs for the same streams, in one run:
//   engine          a client in a jam over loopback (see jamrig.h): process
//                   CPU less the jam server's thread, per second of audio
//   long-run floor  libvorbis decoding each stream as its pieces arrive,
//                   every stream's header set-up included
//   decode only     the same floor without the header set-up
//   block floor     libvorbis 256 frames per stream per block, like a mixer
// at 1, 8, 32 and 64 remote channels (64 kbps mono, each its own music, a new
// stream every 8 s interval), paced like a device and unpaced; each
// repetition measures four intervals, and the figures are medians of
// interleaved repetitions with their spread (half the range, in % of the
// median). Then what one more channel costs between channel counts, the
// heap each remote channel holds, the longest ProcessAudioBlock over 60 s
// paced at 32 channels, and the heap allocations of the warm audio thread.
//
//   bench_engine [--quick] [--reps N] [--worst-seconds S] [--channels 1,8,32,64] [--run-ms MS]
//                [--paced-only | --unpaced-only] [--keep-intervals | --keep-intervals-too]
//                [--no-fresh | --memory-only]
// --run-ms: the run entry's period (default 50, as the clients call it).
// --keep-intervals: the engine writes every received interval's file, as the
// desktop client has it; otherwise it keeps them nowhere, as the headless
// client does when it does not record; --keep-intervals-too: each
// repetition runs the engine both ways, and what the files cost is shown.
// First, unless --no-fresh: the heap and resident set each channel count
// grows by in a process of its own (a child forked before the engine has run
// in this one, so that nothing freed by an earlier run is reused), and what
// one more channel adds between the counts, which leaves out what the
// process holds whatever it plays (code paged in, thread stacks);
// --memory-only: that alone.
// --quick (or ZARVEL_BENCH_QUICK=1 in the environment): one repetition at 8
// and 32 channels and a 16 s worst-block run, about two minutes in all; the
// full run takes about twenty.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/allocationcount.h"
#include "decodefloors.h"
#include "jamrig.h"

using namespace enginebench;

namespace {

struct Options {
  int reps = 3;
  int worstSeconds = 60;
  int runEntryMs = EngineRun().runEntryMs;
  // The pacings measured: [firstPacing, endPacing) of paced (0), unpaced (1).
  int firstPacing = 0;
  int endPacing = 2;
  // Where the engine keeps the received intervals: nowhere (0), in interval
  // files (1), or each repetition both ways, one after the other (2).
  int keep = 0;
  // The memory a channel costs, each channel count in a process of its own.
  bool fresh = true;
  bool memoryOnly = false;
  std::vector<int> channels = {1, 8, 32, 64};
};

bool ParseChannels(const char* text, std::vector<int>* out) {
  out->clear();
  for (const char* p = text; *p;) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > 2 * kChannelsPerUser) return false;
    out->push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
    if (*end && *end != ',') return false;
  }
  return !out->empty();
}

bool ParseOptions(int argc, char** argv, Options* o) {
  const char* quick = std::getenv("ZARVEL_BENCH_QUICK");
  auto makeQuick = [o] {
    o->reps = 1;
    o->worstSeconds = 16;
    o->channels = {8, 32};
  };
  if (quick && *quick && std::strcmp(quick, "0") != 0) makeQuick();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--quick") {
      makeQuick();
    } else if (arg == "--reps" && value && (o->reps = std::atoi(value)) > 0) {
      ++i;
    } else if (arg == "--worst-seconds" && value && (o->worstSeconds = std::atoi(value)) > 0) {
      ++i;
    } else if (arg == "--run-ms" && value && (o->runEntryMs = std::atoi(value)) > 0) {
      ++i;
    } else if (arg == "--channels" && value && ParseChannels(value, &o->channels)) {
      ++i;
    } else if (arg == "--paced-only") {
      o->endPacing = 1;
    } else if (arg == "--unpaced-only") {
      o->firstPacing = 1;
    } else if (arg == "--keep-intervals") {
      o->keep = 1;
    } else if (arg == "--keep-intervals-too") {
      o->keep = 2;
    } else if (arg == "--no-fresh") {
      o->fresh = false;
    } else if (arg == "--memory-only") {
      o->memoryOnly = true;
    } else {
      std::fprintf(stderr, "bench_engine: cannot use \"%s\"\n", arg.c_str());
      return false;
    }
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How far the repetitions lie apart: half their range, in % of the median.
double Spread(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double median = Median(values);
  return median > 0 ? 50 * (*high - *low) / median : 0;
}

// "median ±spread%", in a column of its own width.
std::string Figure(const std::vector<double>& values) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ±%.1f%%", Median(values), Spread(values));
  return text;
}

std::string LoadAverage() {
  char text[128] = "unknown";
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(text, sizeof text, file)) std::snprintf(text, sizeof text, "unknown");
    std::fclose(file);
  }
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Every figure of one channel count in one pacing, ms of CPU per second of audio.
struct Cell {
  std::vector<double> engine, longRun, decodeOnly, block, setup;
  std::vector<double> heapPerChannel, residentPerChannel, streamsPerChannel;  // KB
  std::vector<double> audio, runEntry;  // parts of the engine's figure
  std::vector<double> fileCalls;       // ms/s inside the run entry's file calls
  std::vector<double> fileOpen, fileWrite, fileClose;  // its parts
  long fileCallCount = 0;
  int heard = 0, late = 0, underruns = 0, silent = 0, gateWaits = 0;
  long allocations = 0, blocks = 0;
  // Every interval played whole: otherwise the engine's figure is of less work.
  bool Clean() const { return late == 0 && underruns == 0 && silent == 0; }
};

void Note(const char* what, int channels, bool paced, double msPerSecond) {
  std::fprintf(stderr, "  %-15s %2d ch %-7s %7.2f ms/s\n", what, channels, paced ? "paced" : "unpaced", msPerSecond);
}

bool MeasureEngine(const std::vector<ChannelStream>& streams, const Options& o, int channels, bool paced,
                   bool keep, int runNumber, Cell* cell) {
  EngineRun run;
  run.runEntryMs = o.runEntryMs;
  run.channels = channels;
  run.paced = paced;
  run.run = runNumber;
  run.keepIntervals = keep;
  const EngineFigures f = RunEngine(streams, run);
  if (!f.ok) {
    std::fprintf(stderr, "bench_engine: %d channels: %s\n", channels, f.error.c_str());
    return false;
  }
  const double seconds = run.measuredBlocks * kBlockSeconds;
  const double ms = 1000 * f.cpu / seconds;
  cell->engine.push_back(ms);
  cell->audio.push_back(1000 * f.audioCpu / seconds);
  cell->runEntry.push_back(1000 * f.runEntryCpu / seconds);
  cell->fileCalls.push_back(1000 * (f.fileOpenSeconds + f.fileWriteSeconds + f.fileCloseSeconds) / seconds);
  cell->fileOpen.push_back(1000 * f.fileOpenSeconds / seconds);
  cell->fileWrite.push_back(1000 * f.fileWriteSeconds / seconds);
  cell->fileClose.push_back(1000 * f.fileCloseSeconds / seconds);
  cell->fileCallCount += f.fileCalls;
  cell->heard += f.heard;
  cell->late += f.late;
  cell->underruns += f.underruns;
  cell->silent += f.silentChannels;
  cell->gateWaits += f.gateWaits;
  cell->allocations += f.allocations;
  cell->blocks += run.measuredBlocks;
  cell->heapPerChannel.push_back(f.heapGrowth / 1024.0 / channels);
  cell->residentPerChannel.push_back(f.residentGrowth / 1024.0 / channels);
  cell->streamsPerChannel.push_back(f.streamBytes / 1024.0 / channels);
  Note(keep ? "engine, files" : "engine", channels, paced, ms);
  return true;
}

// Both floors over as many intervals as the engine's repetition; false when
// either decoded less than every channel's whole streams.
bool MeasureFloors(const std::vector<ChannelStream>& streams, int channels, bool paced, Cell* cell) {
  const double seconds = kMeasuredIntervals * kIntervalFrames / static_cast<double>(kRate);
  const long frames = static_cast<long>(channels) * kMeasuredIntervals * kIntervalFrames;
  const FloorFigures longRun = LongRunFloor(streams, channels, kMeasuredIntervals, paced);
  const FloorFigures block = BlockFloor(streams, channels, kMeasuredIntervals, paced);
  if (longRun.frames != frames || block.frames != frames) {
    std::fprintf(stderr, "bench_engine: %d channels: the floors decoded %ld and %ld frames of %ld\n", channels,
                 longRun.frames, block.frames, frames);
    return false;
  }
  cell->longRun.push_back(1000 * longRun.cpu / seconds);
  cell->setup.push_back(1000 * longRun.setupCpu / seconds);
  cell->decodeOnly.push_back(cell->longRun.back() - cell->setup.back());
  Note("long-run floor", channels, paced, cell->longRun.back());
  cell->block.push_back(1000 * block.cpu / seconds);
  Note("block floor", channels, paced, cell->block.back());
  return true;
}

// What waiting for the deadlines alone costs a thread, part of every paced
// figure: a second of blocks that do nothing.
double PacingCost() {
  BlockPacer pacer(true);
  const double start = ThreadCpu();
  for (int b = 0; b < kRate / kBlock; ++b) pacer.Wait();
  return 1000 * (ThreadCpu() - start) / ((kRate / kBlock) * kBlockSeconds);
}

// cells[0] paced, cells[1] unpaced, one per channel count.
void PrintTable(const Options& o, const std::vector<Cell> cells[2], const std::vector<double>& pacing) {
  std::printf("\nCPU ms per second of audio, median ±spread of %d repetitions of %d intervals: 48000 Hz, 256-frame "
              "blocks, 64 kbps mono streams, 8 s intervals\n", o.reps, kMeasuredIntervals);
  for (int unpaced = o.firstPacing; unpaced < o.endPacing; ++unpaced) {
    std::printf("%s\n%8s | %-15s %-15s %-15s %-15s %-13s | %8s %8s\n", unpaced ? "unpaced" : "paced", "channels",
                "engine", "long-run", "decode only", "block", "setup", "eng/long", "eng/dec");
    for (size_t i = 0; i < o.channels.size(); ++i) {
      const Cell& c = cells[unpaced][i];
      std::printf("%8d | %-15s %-15s %-15s %-15s %-13s | %7.3fx %7.3fx\n", o.channels[i], Figure(c.engine).c_str(),
                  Figure(c.longRun).c_str(), Figure(c.decodeOnly).c_str(), Figure(c.block).c_str(),
                  Figure(c.setup).c_str(), Median(c.engine) / Median(c.longRun),
                  Median(c.engine) / Median(c.decodeOnly));
    }
  }
  std::printf("the received intervals kept %s\n", o.keep == 1 ? "in interval files" : "nowhere");
  std::printf("setup: the long-run floor's header set-up, part of its figure (the block floor's is the same); "
              "decode only: the long-run floor without it\n");
  std::printf("waiting for the block deadlines alone: %s ms/s, part of every paced figure; the run entry every %d ms\n",
              Figure(pacing).c_str(), o.runEntryMs);
  // What one more channel costs: the slope between neighbouring counts,
  // which leaves out what the engine costs whatever it plays.
  std::printf("\none more channel, between neighbouring channel counts (medians), ms/s per channel:\n");
  for (int unpaced = o.firstPacing; unpaced < o.endPacing; ++unpaced)
    for (size_t i = 1; i < o.channels.size(); ++i) {
      const Cell& a = cells[unpaced][i - 1];
      const Cell& b = cells[unpaced][i];
      const double n = o.channels[i] - o.channels[i - 1];
      const double engine = (Median(b.engine) - Median(a.engine)) / n;
      const double floor = (Median(b.longRun) - Median(a.longRun)) / n;
      const double decode = (Median(b.decodeOnly) - Median(a.decodeOnly)) / n;
      const double heap = (Median(b.heapPerChannel) * o.channels[i] - Median(a.heapPerChannel) * o.channels[i - 1]) / n;
      std::printf("  %2d -> %2d ch %-7s engine %6.3f  long-run %6.3f  decode only %6.3f  eng/long %6.3fx  "
                  "eng/dec %6.3fx  heap %6.1f KB\n", o.channels[i - 1], o.channels[i], unpaced ? "unpaced" : "paced",
                  engine, floor, decode, engine / floor, engine / decode, heap);
    }
  std::printf("\nheap held per remote channel (KB; the most of ten looks per interval, all the "
              "process holds beyond what it held before the jam), medians, and the resident set's growth:\n");
  for (int unpaced = o.firstPacing; unpaced < o.endPacing; ++unpaced)
    for (size_t i = 0; i < o.channels.size(); ++i) {
      const Cell& c = cells[unpaced][i];
      std::printf("  %2d ch %-7s heap %7.1f KB per channel (interval streams %6.1f)  resident %7.1f KB per channel\n",
                  o.channels[i], unpaced ? "unpaced" : "paced", Median(c.heapPerChannel), Median(c.streamsPerChannel),
                  Median(c.residentPerChannel));
    }
  std::printf("\nthe engine's figure in parts (medians): audio thread, run entry, the rest (its decoding thread)\n");
  for (int unpaced = o.firstPacing; unpaced < o.endPacing; ++unpaced)
    for (size_t i = 0; i < o.channels.size(); ++i) {
      const Cell& c = cells[unpaced][i];
      std::printf("  %2d ch %-7s %7.2f %7.2f %7.2f ms/s\n", o.channels[i], unpaced ? "unpaced" : "paced",
                  Median(c.audio), Median(c.runEntry), Median(c.engine) - Median(c.audio) - Median(c.runEntry));
    }
  std::printf("\nthe engine's own count of the remote intervals, all repetitions:\n");
  for (int unpaced = o.firstPacing; unpaced < o.endPacing; ++unpaced)
    for (size_t i = 0; i < o.channels.size(); ++i) {
      const Cell& c = cells[unpaced][i];
      std::printf("  %2d ch %-7s heard %4d  late %d  underruns %d  silent at the end %d  "
                  "waits for the network %d  allocations %ld in %ld blocks\n",
                  o.channels[i], unpaced ? "unpaced" : "paced", c.heard, c.late, c.underruns, c.silent, c.gateWaits,
                  c.allocations, c.blocks);
      if (!c.Clean()) std::printf("    ^ not a clean jam: the engine's figure above covers less than the floors'\n");
    }
}

// What writing the interval files costs: each repetition's run keeping them
// less its run keeping them nowhere, right before it on the same machine
// state; the median of those differences moves far less with the load than
// the difference of two medians does.
void PrintKeeping(const Options& o, const std::vector<Cell> cells[2], const std::vector<Cell> kept[2]) {
  std::printf("\nwriting the interval files (each repetition ran the engine keeping them too), medians and the "
              "median of each repetition's difference:\n");
  const double intervalSeconds = static_cast<double>(kIntervalFrames) / kRate;
  for (int unpaced = o.firstPacing; unpaced < o.endPacing; ++unpaced)
    for (size_t i = 0; i < o.channels.size(); ++i) {
      const Cell& n = cells[unpaced][i];
      const Cell& k = kept[unpaced][i];
      std::vector<double> runEntry, engine;
      for (size_t r = 0; r < n.runEntry.size() && r < k.runEntry.size(); ++r) {
        runEntry.push_back(k.runEntry[r] - n.runEntry[r]);
        engine.push_back(k.engine[r] - n.engine[r]);
      }
      const double cost = Median(runEntry);
      const double filesPerSecond = o.channels[i] / intervalSeconds;
      std::printf("  %2d ch %-7s engine %s kept nowhere, %s in files; run entry %s and %s\n"
                  "                 the files: run entry %+.3f ms/s [%.3f .. %.3f], engine %+.3f ms/s; %.1f us per "
                  "interval file; %.2f %% of the engine\n",
                  o.channels[i], unpaced ? "unpaced" : "paced", Figure(n.engine).c_str(), Figure(k.engine).c_str(),
                  Figure(n.runEntry).c_str(), Figure(k.runEntry).c_str(), cost,
                  *std::min_element(runEntry.begin(), runEntry.end()),
                  *std::max_element(runEntry.begin(), runEntry.end()), Median(engine), 1000 * cost / filesPerSecond,
                  100 * cost / Median(k.engine));
      // Timed where the files are written, the cost stands out of the noise
      // that the differences of whole runs carry.
      const double inside = Median(k.fileCalls);
      std::printf("                 inside the file calls (open, write, close) on the run entry: %s ms/s, %.1f calls "
                  "per file, %.1f us per interval file; %.2f %% of the engine\n",
                  Figure(k.fileCalls).c_str(),
                  static_cast<double>(k.fileCallCount) / (k.fileCalls.size() * filesPerSecond * kMeasuredIntervals *
                                                          intervalSeconds),
                  1000 * inside / filesPerSecond, 100 * inside / Median(k.engine));
      std::printf("                 of which opening %.1f, writing %.1f, closing %.1f us per interval file\n",
                  1000 * Median(k.fileOpen) / filesPerSecond, 1000 * Median(k.fileWrite) / filesPerSecond,
                  1000 * Median(k.fileClose) / filesPerSecond);
    }
}

// Heap and resident growth of one paced run in a child process, KB; false
// when the child failed.
struct FreshMemory {
  double heap = 0, resident = 0, streams = 0;
};

bool MeasureFresh(const std::vector<ChannelStream>& streams, const Options& o, int channels, FreshMemory* out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(fds[0]);
    EngineRun run;
    run.runEntryMs = o.runEntryMs;
    run.channels = channels;
    run.measuredBlocks = 2 * kBlocksPerInterval;
    const EngineFigures f = RunEngine(streams, run);
    const FreshMemory m{f.heapGrowth / 1024.0, f.residentGrowth / 1024.0, f.streamBytes / 1024.0};
    const bool ok = f.ok && ::write(fds[1], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  const bool got = ::read(fds[0], out, sizeof *out) == static_cast<ssize_t>(sizeof *out);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PrintFreshMemory(const std::vector<ChannelStream>& streams, const Options& o) {
  std::vector<FreshMemory> figures;
  for (int channels : o.channels) {
    std::fprintf(stderr, "fresh process: %d ch\n", channels);
    FreshMemory m;
    if (!MeasureFresh(streams, o, channels, &m)) {
      std::fprintf(stderr, "bench_engine: the fresh process at %d channels failed\n", channels);
      return false;
    }
    figures.push_back(m);
  }
  std::printf("memory, each channel count in a fresh process (paced, two intervals; the most of ten looks per "
              "interval), KB:\n");
  for (size_t i = 0; i < o.channels.size(); ++i) {
    const FreshMemory& m = figures[i];
    const double n = o.channels[i];
    std::printf("  %2d ch  heap %8.1f (%6.1f per channel, interval streams %6.1f)  resident %8.1f (%6.1f per "
                "channel)\n", o.channels[i], m.heap, m.heap / n, m.streams / n, m.resident, m.resident / n);
  }
  for (size_t i = 1; i < o.channels.size(); ++i) {
    const FreshMemory& a = figures[i - 1];
    const FreshMemory& b = figures[i];
    const double n = o.channels[i] - o.channels[i - 1];
    std::printf("  one more channel, %2d -> %2d ch: heap %6.1f  resident %6.1f\n", o.channels[i - 1], o.channels[i],
                (b.heap - a.heap) / n, (b.resident - a.resident) / n);
  }
  std::printf("\n");
  return true;
}

int MeasureWorstBlock(const std::vector<ChannelStream>& streams, const Options& o, int runNumber) {
  EngineRun run;
  run.channels = std::min<int>(32, static_cast<int>(streams.size()));
  run.paced = true;
  run.run = runNumber;
  run.measuredBlocks = o.worstSeconds * kRate / kBlock;
  run.blockCpu = true;
  run.runEntryMs = o.runEntryMs;
  std::fprintf(stderr, "worst block: %d s paced at %d channels\n", o.worstSeconds, run.channels);
  const EngineFigures f = RunEngine(streams, run);
  if (!f.ok || f.slowest.empty()) {
    std::fprintf(stderr, "bench_engine: worst block: %s\n", f.error.c_str());
    return 1;
  }
  std::printf("\nlongest ProcessAudioBlock over %d s paced at %d channels (block %.2f ms):\n", o.worstSeconds,
              run.channels, 1000 * kBlockSeconds);
  auto print = [](const char* by, const std::vector<SlowBlock>& list, double SlowBlock::*key) {
    std::printf("  by %s:\n", by);
    for (const SlowBlock& s : list)
      std::printf("    %6.3f ms = %5.1f %% of the block (wall %6.3f, cpu %6.3f ms), block %4d of interval %d "
                  "(%.0f ms into it)\n",
                  1000 * s.*key, 100 * s.*key / kBlockSeconds, 1000 * s.wall, 1000 * s.cpu, s.block, s.interval,
                  1000 * s.block * kBlockSeconds);
  };
  print("wall time", f.slowest, &SlowBlock::wall);
  print("the audio thread's CPU time", f.slowestCpu, &SlowBlock::cpu);
  std::printf("the audio thread inside ProcessAudioBlock: %.2f ms/s of audio on average (its whole figure %.2f)\n",
              1000 * f.insideBlocksCpu / (run.measuredBlocks * kBlockSeconds),
              1000 * f.audioCpu / (run.measuredBlocks * kBlockSeconds));
  std::printf("heap allocations on the audio thread per warm block: %.3f (%ld in %ld of %d blocks); "
              "heard %d, late %d, underruns %d, silent at the end %d\n",
              static_cast<double>(f.allocations) / run.measuredBlocks, f.allocations, f.allocatingBlocks,
              run.measuredBlocks, f.heard, f.late, f.underruns, f.silentChannels);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;
  if (!testsupport::AllocationCounterWorks()) {
    std::fprintf(stderr, "bench_engine: the allocation counter does not see allocations\n");
    return 2;
  }
  const int most = *std::max_element(o.channels.begin(), o.channels.end());
  std::fprintf(stderr, "encoding %d distinct interval streams\n", std::max(most, 32));
  const std::vector<ChannelStream> streams = MakeStreams(std::max(most, 32));
  // Code and buffers paged in before anything counts.
  LongRunFloor(streams, 8, 1, false);
  BlockFloor(streams, 8, 1, false);

  std::vector<Cell> cells[2] = {std::vector<Cell>(o.channels.size()), std::vector<Cell>(o.channels.size())};
  // With --keep-intervals-too: the same engine runs writing the interval files.
  std::vector<Cell> kept[2] = {std::vector<Cell>(o.channels.size()), std::vector<Cell>(o.channels.size())};
  std::vector<double> pacing;
  int runNumber = 0;
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  // Before any run in this process, whose freed memory a child would reuse.
  if ((o.fresh || o.memoryOnly) && !PrintFreshMemory(streams, o)) return 1;
  if (o.memoryOnly) return 0;
  for (int rep = 0; rep < o.reps; ++rep) {
    std::fprintf(stderr, "repetition %d of %d\n", rep + 1, o.reps);
    pacing.push_back(PacingCost());
    for (int unpaced = o.firstPacing; unpaced < o.endPacing; ++unpaced)
      for (size_t i = 0; i < o.channels.size(); ++i) {
        Cell& cell = cells[unpaced][i];
        // Both ways, in turns which goes first, so that neither gains from
        // running after the other.
        const bool keptFirst = o.keep == 2 && rep % 2 == 1;
        for (int way = 0; way < (o.keep == 2 ? 2 : 1); ++way) {
          const bool keep = o.keep == 1 || (way == 0) == keptFirst;
          if (!MeasureEngine(streams, o, o.channels[i], !unpaced, keep, ++runNumber,
                             o.keep == 2 && keep ? &kept[unpaced][i] : &cell))
            return 1;
        }
        if (!MeasureFloors(streams, o.channels[i], !unpaced, &cell)) return 1;
      }
  }
  PrintTable(o, cells, pacing);
  if (o.keep == 2) PrintKeeping(o, cells, kept);
  const int worst = MeasureWorstBlock(streams, o, ++runNumber);
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  return worst;
}
