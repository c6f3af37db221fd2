// The device-pair streamer's costs at 48000 Hz: the conversion work of one
// block (captured PCM to two float channels and back), and the spacing of
// callbacks on a paced device (a dummy JACK server reached through ALSA).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/devicepairstreamer.h"
#include "audio/jackserver.h"
#include "audio/pacing.h"
#include "platform/pcm.h"

namespace {

constexpr int kFrames = 1024;

void BM_BlockConversion(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  std::vector<unsigned char> raw(static_cast<size_t>(kFrames * 2 * bits / 8));
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i * 31 + 7);
  // Four planes of kFrames: input left and right, then output left and right. The copy between the
  // pairs takes the place of a callback that passes audio through.
  std::vector<float> floats(4 * kFrames);
  for (auto _ : state) {
    platform::StereoPcmToFloat(raw.data(), bits, kFrames, floats.data(), floats.data() + kFrames);
    std::copy(floats.begin(), floats.begin() + 2 * kFrames, floats.begin() + 2 * kFrames);
    platform::FloatToStereoPcm(floats.data() + 2 * kFrames, floats.data() + 3 * kFrames, raw.data(), bits, kFrames);
    benchmark::DoNotOptimize(raw.data());
    benchmark::ClobberMemory();
  }
  // Counts frames, so the reported rate is frames per second whatever the bit depth.
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetLabel(std::to_string(kFrames) + "-frame block, both ways");
}
BENCHMARK(BM_BlockConversion)->Arg(16)->Arg(24);

// The static initialiser runs once, so a failed start is remembered as null and not tried again by
// later benchmarks.
JackServer* Server() {
  static JackServer* server = [] {
    auto* s = new JackServer;
    if (!s->Start(48000, 256)) {
      delete s;
      return static_cast<JackServer*>(nullptr);
    }
    return s;
  }();
  return server;
}

// mode 2 (wave blocks) or 1 (ring buffers), bits, block bytes.
void BM_CallbackJitter(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  const int blockSize = static_cast<int>(state.range(2)), count = mode == 2 ? 8 : 16;
  if (!Server()) {
    state.SkipWithError("jackd could not be started");
    return;
  }
  for (auto _ : state) {
    // The recorder is shared by all runs; clearing it keeps gaps of an earlier streamer out of
    // this one's figures.
    PacingRecorder::Get().Clear();
    AudioStreamer* s = nullptr;
    if (mode == 2) {
      const int ids[2] = {platform::kWaveMapper, platform::kWaveMapper};
      s = DevicePairStreamer::CreateWaveOut(48000, bits, ids, &count, &blockSize, PacingRecorder::Callback);
    } else {
      const platform::DeviceGuid ids[2];
      s = DevicePairStreamer::CreateDSound(48000, bits, ids, &count, &blockSize, PacingRecorder::Callback);
    }
    if (!s) {
      state.SkipWithError("streamer could not be opened");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    delete s;
  }
  const PacingRecorder& r = PacingRecorder::Get();
  // Intervals after the first half second, against the block's own length.
  std::vector<double> gaps;
  for (int i = 1; i < r.Count(); ++i)
    if (r.Block(i).micros - r.Block(0).micros > 500000)
      gaps.push_back(static_cast<double>(r.Block(i).micros - r.Block(i - 1).micros) / 1000.0);
  // With no gaps the averages below would divide by zero, so the counters are left unset.
  if (gaps.empty()) return;
  // Bytes to frames to milliseconds: 4096 bytes at 16 bits are 1024 frames, about 21.33 ms; 1536
  // bytes at 24 bits are 256 frames, about 5.33 ms.
  const double nominal = (blockSize / (2.0 * bits / 8)) * 1000.0 / 48000.0;
  double sum = 0, sq = 0, worst = 0;
  for (double g : gaps) {
    sum += g;
    // Measured against the nominal length and not the mean gap, so a device that runs steadily
    // fast or slow also counts as jitter.
    sq += (g - nominal) * (g - nominal);
    worst = std::max(worst, std::fabs(g - nominal));
  }
  state.counters["block_ms"] = nominal;
  state.counters["mean_gap_ms"] = sum / static_cast<double>(gaps.size());
  state.counters["rms_jitter_ms"] = std::sqrt(sq / static_cast<double>(gaps.size()));
  state.counters["max_jitter_ms"] = worst;
  state.counters["callbacks"] = static_cast<double>(gaps.size());
}
// Block sizes are paired so that both bit depths carry the same frames: 1024 in mode 2, 256 in
// mode 1. One iteration already lasts over three seconds, and real time is used because the thread
// mostly sleeps, which CPU time would not show.
BENCHMARK(BM_CallbackJitter)
    ->ArgNames({"mode", "bits", "block"})
    ->Args({2, 16, 4096})
    ->Args({2, 24, 6144})
    ->Args({1, 16, 1024})
    ->Args({1, 24, 1536})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
