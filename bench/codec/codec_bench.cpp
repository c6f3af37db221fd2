// What one remote interval costs the decoder, and how much of it the setup
// cache takes away. Streams are 48 kHz mono at 64 kbps, fed 128 bytes at a
// time with the samples taken as they appear, the way the engine feeds them.
//   BM_HeaderSetup/plain     a new decoder takes a stream's three header
//                            packets: parse, codebooks, synthesis set-up
//   BM_HeaderSetup/shared    the same with a cache holding the parsed set, but
//                            no finished synthesis to hand on (every earlier
//                            decoder is still alive)
//   BM_HeaderSetup/handedOn  the same with the synthesis of the decoder
//                            that finished before
//   BM_DecodeStream/S/cached a whole S-second stream, headers included,
//                            without (0) or with (1) a warm cache
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/vorbisdecoder.h"
#include "codec/vorbisencoder.h"
#include "codec/vorbissetupcache.h"

namespace {

constexpr int kRate = 48000;
constexpr int kPiece = 128;

using Bytes = std::vector<unsigned char>;

// Tones that come and go over a little noise, so 64 kbps are actually spent.
std::vector<float> Played(int seconds) {
  std::vector<float> out(static_cast<size_t>(kRate) * seconds);
  uint32_t noise = 777;
  for (size_t i = 0; i < out.size(); ++i) {
    noise = noise * 22695477u + 1u;
    const double t = static_cast<double>(i) / kRate;
    out[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 196 * t) * (0.6 + 0.4 * std::sin(3 * t)) +
                                0.12 * std::sin(2 * M_PI * 587 * t) + 0.06 * std::sin(2 * M_PI * 2349 * t) +
                                0.04 * (static_cast<int32_t>(noise) / 2147483648.0));
  }
  return out;
}

Bytes Stream(int seconds) {
  const std::vector<float> audio = Played(seconds);
  codec::VorbisStreamEncoder e(kRate, 1, 64, 1);
  for (size_t at = 0; at < audio.size(); at += 512) {
    const float* ch[1] = {audio.data() + at};
    e.Encode(ch, static_cast<int>(std::min<size_t>(512, audio.size() - at)));
  }
  e.Finish();
  return Bytes(e.Output(), e.Output() + e.OutputAvailable());
}

// The pages up to the one that ends the third (setup) packet; the encoder
// starts the audio on a page of its own.
Bytes Headers(const Bytes& stream) {
  ogg_sync_state sync;
  ogg_stream_state os;
  ogg_sync_init(&sync);
  ogg_stream_init(&os, 1);
  char* room = ogg_sync_buffer(&sync, static_cast<long>(stream.size()));
  std::memcpy(room, stream.data(), stream.size());
  ogg_sync_wrote(&sync, static_cast<long>(stream.size()));
  size_t end = 0;
  int packets = 0;
  ogg_page page;
  ogg_packet packet;
  while (packets < 3 && ogg_sync_pageout(&sync, &page) == 1) {
    end += static_cast<size_t>(page.header_len + page.body_len);
    ogg_stream_pagein(&os, &page);
    while (ogg_stream_packetout(&os, &packet) == 1) ++packets;
  }
  ogg_stream_clear(&os);
  ogg_sync_clear(&sync);
  return Bytes(stream.begin(), stream.begin() + static_cast<long>(end));
}

void FeedAll(codec::VorbisStreamDecoder& d, const Bytes& bytes) {
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const int n = static_cast<int>(std::min<size_t>(kPiece, bytes.size() - at));
    char* room = d.FeedBuffer(n);
    std::memcpy(room, bytes.data() + at, static_cast<size_t>(n));
    d.FeedCommit(n);
    d.ConsumeSamples(d.SampleCount());
  }
}

enum Mode { kPlain, kShared, kHandedOn };

void BM_HeaderSetup(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  const Bytes headers = Headers(Stream(1));
  auto cache = std::make_shared<codec::VorbisSetupCache>();
  { codec::VorbisStreamDecoder warm(cache); FeedAll(warm, headers); }
  std::vector<std::unique_ptr<codec::VorbisStreamDecoder>> alive;
  for (auto _ : state) {
    if (mode == kPlain) {
      codec::VorbisStreamDecoder d;
      FeedAll(d, headers);
      benchmark::DoNotOptimize(d.Channels());
    } else if (mode == kHandedOn) {
      codec::VorbisStreamDecoder d(cache);
      FeedAll(d, headers);
      benchmark::DoNotOptimize(d.Channels());
    } else {
      alive.push_back(std::make_unique<codec::VorbisStreamDecoder>(cache));
      FeedAll(*alive.back(), headers);
      if (alive.size() == 256) {
        state.PauseTiming();
        alive.clear();
        // The last one destroyed left a spare; the next decoder must not find it.
        alive.push_back(std::make_unique<codec::VorbisStreamDecoder>(cache));
        FeedAll(*alive.back(), headers);
        state.ResumeTiming();
      }
    }
  }
  state.counters["parses"] = cache->Parses();
  state.counters["restarts"] = cache->Restarts();
}
BENCHMARK(BM_HeaderSetup)->ArgName("mode")->Arg(kPlain)->Arg(kShared)->Arg(kHandedOn)->Unit(benchmark::kMicrosecond);

void BM_DecodeStream(benchmark::State& state) {
  const Bytes stream = Stream(static_cast<int>(state.range(0)));
  auto cache = state.range(1) ? std::make_shared<codec::VorbisSetupCache>() : nullptr;
  if (cache) {
    codec::VorbisStreamDecoder warm(cache);
    FeedAll(warm, stream);
  }
  for (auto _ : state) {
    auto d = cache ? std::make_unique<codec::VorbisStreamDecoder>(cache) : std::make_unique<codec::VorbisStreamDecoder>();
    FeedAll(*d, stream);
  }
  state.counters["bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_DecodeStream)->ArgNames({"seconds", "cached"})->ArgsProduct({{4, 8}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
