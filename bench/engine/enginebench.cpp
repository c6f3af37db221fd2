// The engine's audio side against what libvorbis alone costs:
//   BM_Mix/N        ProcessAudioBlock at 48000 Hz in 256-frame blocks with N
//                   remote 64 kbps mono channels playing on and on (16 s
//                   intervals); one iteration is one second of audio, so the
//                   time per iteration is the CPU time per second of audio.
//   BM_DecodeFloor/N  a plain libvorbis decode of the same streams, same span,
//                   each stream decoded on from where the last second ended.
//   BM_DecodeFloorBlocks/N  the same decode block by block, as a mixer has to
//                   call it, with each new stream's header setup timed.
//   BM_Upload       the run entry's upload step for one channel (one second).
//   BM_EncodeFloor  a plain libvorbis encode of the same audio.
//   BM_WorstBlock   the longest single ProcessAudioBlock over 60 s with 32
//                   channels, as a fraction of the block's duration (counter).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/vorbisencoder.h"
#include "engine/intervalclient.h"
#include "engine/sessionfiles.h"
#include "tests/support/intervalclientpeer.h"

using engine::IntervalClientTestPeer;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr int kBlocksPerSecond = (kRate + kBlock - 1) / kBlock;  // 188: a hair over one second
constexpr int kStreamSeconds = 16;

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Something with the spectrum of played music rather than a pure tone, so the
// encoder spends its 64 kbps.
float Music(long i) {
  static uint32_t noise = 12345;
  noise = noise * 1664525u + 1013904223u;
  const double t = static_cast<double>(i) / kRate;
  return static_cast<float>(0.2 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 331 * t) * std::sin(t) +
                            0.1 * std::sin(2 * M_PI * 1870 * t) +
                            0.03 * (static_cast<int32_t>(noise) / 2147483648.0));
}

const std::vector<float>& Audio() {
  static std::vector<float> audio = [] {
    std::vector<float> a(static_cast<size_t>(kRate) * kStreamSeconds);
    for (size_t i = 0; i < a.size(); ++i) a[i] = Music(static_cast<long>(i));
    return a;
  }();
  return audio;
}

const std::vector<unsigned char>& Stream() {
  static std::vector<unsigned char> stream = [] {
    codec::VorbisStreamEncoder encoder(kRate, 1, 64, 1);
    const float* ch = Audio().data();
    for (size_t done = 0; done < Audio().size(); done += kBlock) {
      const float* p = ch + done;
      encoder.Encode(&p, kBlock);
    }
    encoder.Finish();
    return std::vector<unsigned char>(encoder.Output(), encoder.Output() + encoder.OutputAvailable());
  }();
  return stream;
}

std::string WorkDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/zarvel-bench-XXXXXX";
    std::string d = mkdtemp(pattern);
    return d + "/";
  }();
  return dir;
}

net::ChannelGuid Guid(int n) {
  net::ChannelGuid g;
  g.bytes[0] = static_cast<unsigned char>(n);
  g.bytes[1] = static_cast<unsigned char>(n >> 8);
  g.bytes[15] = 1;
  return g;
}

// An engine whose clock runs, with one remote user of `channels` channels,
// each playing a 16 s interval file of the stream.
struct MixRig {
  explicit MixRig(int channels) : count(channels) {
    client.SetWorkDir(WorkDir().c_str());
    for (int c = 0; c < 64; ++c) {
      FILE* f = std::fopen(engine::IntervalFilePath(client.GetWorkDir(), Guid(c), "OGG").c_str(), "wb");
      std::fwrite(Stream().data(), 1, Stream().size(), f);
      std::fclose(f);
      streams.push_back(
          engine::LoadIntervalStream(engine::IntervalFilePath(client.GetWorkDir(), Guid(c), "OGG"), 1 << 24));
    }
    user = new engine::RemoteUser("bob");
    user->m_presentMask = user->m_subscribedMask = channels >= 32 ? ~0u : (1u << channels) - 1;
    IntervalClientTestPeer::RemoteUsers(client).push_back(user);
    client.QueueTempoChange(120, 32);
    IntervalClientTestPeer::ClockRunning(client) = 1;
    client.m_metronomeVolume = 0.3f;
    for (auto* b : {&left, &right}) b->resize(kBlock);
  }
  void Refill() {
    for (int c = 0; c < count; ++c) {
      engine::RemoteChannel& ch = user->m_channels[c];
      if (ch.m_playing && ch.m_next) continue;
      const int n = next++ % 64;
      engine::IntervalPlayback* p = engine::IntervalPlayback::Open(Guid(n), streams[static_cast<size_t>(n)], "");
      platform::LockGuard lock(IntervalClientTestPeer::RemoteLock(client));
      (ch.m_playing ? ch.m_next : ch.m_playing) = p;
    }
  }
  void Block() {
    float* out[2] = {left.data(), right.data()};
    client.ProcessAudioBlock(nullptr, 0, out, 2, kBlock, kRate);
  }
  engine::IntervalClient client;
  engine::RemoteUser* user;
  int count;
  int next = 0;
  std::vector<float> left, right;
  std::vector<std::shared_ptr<engine::IntervalStream>> streams;
};

void BM_Mix(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  MixRig rig(channels);
  for (auto _ : state) {
    // The run entry's part, off the clock: the next intervals are queued
    // (each new one is opened and primed on that thread).
    state.PauseTiming();
    rig.client.Run();  // destroys the playbacks the boundary retired
    rig.Refill();
    state.ResumeTiming();
    for (int b = 0; b < kBlocksPerSecond; ++b) rig.Block();
  }
  state.counters["channels"] = channels;
}
BENCHMARK(BM_Mix)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// libvorbis alone: the same streams decoded for the same span of audio.
struct PlainDecoder {
  explicit PlainDecoder(const std::vector<unsigned char>& bytes) : data(bytes) {
    ogg_sync_init(&sync);
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    int headers = 0;
    while (headers < 3 && NextPacket()) {
      vorbis_synthesis_headerin(&info, &comment, &packet);
      ++headers;
    }
    vorbis_synthesis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
  }
  ~PlainDecoder() {
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_sync_clear(&sync);
  }
  bool NextPacket() {
    while (!streamReady || ogg_stream_packetout(&stream, &packet) != 1) {
      while (ogg_sync_pageout(&sync, &page) != 1) {
        if (pos >= data.size()) return false;
        const size_t n = std::min<size_t>(4096, data.size() - pos);
        std::memcpy(ogg_sync_buffer(&sync, static_cast<long>(n)), data.data() + pos, n);
        ogg_sync_wrote(&sync, static_cast<long>(n));
        pos += n;
      }
      if (!streamReady) ogg_stream_init(&stream, ogg_page_serialno(&page));
      streamReady = true;
      ogg_stream_pagein(&stream, &page);
    }
    return true;
  }
  // Decodes until `frames` frames came out; returns a checksum.
  float Decode(int frames) {
    float sum = 0;
    while (frames > 0 && NextPacket()) {
      if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
      float** pcm;
      int n;
      while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
        sum += pcm[0][0];
        vorbis_synthesis_read(&dsp, n);
        frames -= n;
      }
    }
    return sum;
  }
  // What a mixer asks of it: exactly `frames` frames for one device block,
  // decoding a packet only when the frames already decoded run short.
  float DecodeBlock(int frames) {
    float sum = 0;
    while (frames > 0) {
      float** pcm;
      int n = vorbis_synthesis_pcmout(&dsp, &pcm);
      if (n <= 0) {
        if (!NextPacket()) break;
        if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
        continue;
      }
      if (n > frames) n = frames;
      sum += pcm[0][0];
      vorbis_synthesis_read(&dsp, n);
      frames -= n;
    }
    return sum;
  }
  const std::vector<unsigned char>& data;
  size_t pos = 0;
  bool streamReady = false;
  ogg_sync_state sync{};
  ogg_stream_state stream{};
  ogg_page page{};
  ogg_packet packet{};
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
};

void BM_DecodeFloor(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<PlainDecoder>> decoders(static_cast<size_t>(channels));
  std::vector<long> decoded(static_cast<size_t>(channels), 0);
  const long streamFrames = static_cast<long>(kRate) * kStreamSeconds;
  for (auto _ : state) {
    // As the engine does, a stream that has played out is replaced by a
    // fresh one (set up off the clock).
    state.PauseTiming();
    for (int c = 0; c < channels; ++c) {
      if (!decoders[static_cast<size_t>(c)] || decoded[static_cast<size_t>(c)] + kBlocksPerSecond * kBlock > streamFrames) {
        decoders[static_cast<size_t>(c)] = std::make_unique<PlainDecoder>(Stream());
        decoded[static_cast<size_t>(c)] = 0;
      }
    }
    state.ResumeTiming();
    float sum = 0;
    for (int c = 0; c < channels; ++c) {
      sum += decoders[static_cast<size_t>(c)]->Decode(kBlocksPerSecond * kBlock);
      decoded[static_cast<size_t>(c)] += kBlocksPerSecond * kBlock;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["channels"] = channels;
}
BENCHMARK(BM_DecodeFloor)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// The same streams decoded the way a mixer must: 256 frames per channel per
// block, block after block, and a played-out stream's replacement set up on
// the clock (its header parsing is part of what playing it costs).
void BM_DecodeFloorBlocks(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<PlainDecoder>> decoders(static_cast<size_t>(channels));
  std::vector<long> decoded(static_cast<size_t>(channels), 0);
  const long streamFrames = static_cast<long>(kRate) * kStreamSeconds;
  for (auto _ : state) {
    float sum = 0;
    for (int b = 0; b < kBlocksPerSecond; ++b) {
      for (int c = 0; c < channels; ++c) {
        auto& d = decoders[static_cast<size_t>(c)];
        long& done = decoded[static_cast<size_t>(c)];
        if (!d || done + kBlock > streamFrames) {
          d = std::make_unique<PlainDecoder>(Stream());
          done = 0;
        }
        sum += d->DecodeBlock(kBlock);
        done += kBlock;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["channels"] = channels;
}
BENCHMARK(BM_DecodeFloorBlocks)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The upload needs a connection; a listening socket on loopback that reads
// and discards is enough, since the upload step does not wait for a login.
struct Sink {
  Sink() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Sink() {
    if (conn >= 0) ::close(conn);
    ::close(listener);
  }
  void Drain() {
    char buf[65536];
    while (::recv(conn, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
  int listener = -1, conn = -1, port = 0;
};

void BM_Upload(benchmark::State& state) {
  Sink sink;
  engine::IntervalClient client;
  client.Connect(("127.0.0.1:" + std::to_string(sink.port)).c_str(), "bench", "");
  for (int i = 0; i < 1000 && sink.conn < 0; ++i) {
    client.Run();
    sink.conn = ::accept4(sink.listener, nullptr, nullptr, SOCK_NONBLOCK);
  }
  client.SetLocalChannelInfo(0, "bench", true, 0, false, 0, true, true);
  client.QueueTempoChange(120, 32);
  IntervalClientTestPeer::ClockRunning(client) = 1;
  std::vector<float> in(kBlock), left(kBlock), right(kBlock);
  float* inputs[1] = {in.data()};
  float* outputs[2] = {left.data(), right.data()};
  long frame = 0;
  for (auto _ : state) {
    double seconds = 0;
    for (int b = 0; b < kBlocksPerSecond; ++b) {
      for (int i = 0; i < kBlock; ++i) in[static_cast<size_t>(i)] = Audio()[static_cast<size_t>(frame++ % (kRate * kStreamSeconds))];
      client.ProcessAudioBlock(inputs, 1, outputs, 2, kBlock, kRate);
      if (b % 8 == 7 || b == kBlocksPerSecond - 1) {
        const auto start = Clock::now();
        client.Run();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        sink.Drain();
      }
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_Upload)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EncodeFloor(benchmark::State& state) {
  long frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 1, kRate, 0.0f);
    vorbis_comment_init(&comment);
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&stream, 1);
    state.ResumeTiming();
    size_t bytes = 0;
    for (int b = 0; b < kBlocksPerSecond; ++b) {
      float** buf = vorbis_analysis_buffer(&dsp, kBlock);
      for (int i = 0; i < kBlock; ++i) buf[0][i] = Audio()[static_cast<size_t>(frame++ % (kRate * kStreamSeconds))];
      vorbis_analysis_wrote(&dsp, kBlock);
      while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
          ogg_stream_packetin(&stream, &packet);
          ogg_page page;
          while (ogg_stream_flush(&stream, &page)) bytes += static_cast<size_t>(page.header_len + page.body_len);
        }
      }
    }
    benchmark::DoNotOptimize(bytes);
    state.PauseTiming();
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EncodeFloor)->Unit(benchmark::kMillisecond);

void BM_WorstBlock(benchmark::State& state) {
  for (auto _ : state) {
    MixRig rig(32);
    double worst = 0, worstCpu = 0;
    const int blocks = 60 * kRate / kBlock;
    for (int b = 0; b < blocks; ++b) {
      rig.Refill();  // the run entry's part: the next intervals are always queued
      const auto start = Clock::now();
      const double cpuStart = ThreadCpuSeconds();
      rig.Block();
      worstCpu = std::max(worstCpu, ThreadCpuSeconds() - cpuStart);
      worst = std::max(worst, std::chrono::duration<double>(Clock::now() - start).count());
      rig.client.Run();
    }
    // Wall time is what the device sees; the thread's own CPU time leaves out
    // the moments this machine gave the core to someone else.
    state.counters["worst_fraction_of_block"] = worst / (static_cast<double>(kBlock) / kRate);
    state.counters["worst_cpu_fraction_of_block"] = worstCpu / (static_cast<double>(kBlock) / kRate);
    state.counters["intervals"] = rig.client.GetIntervalCount();
  }
}
BENCHMARK(BM_WorstBlock)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
