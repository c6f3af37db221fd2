// How long the audio thread waits for a lock while the GUI thread reshapes
// the session: a peer on loopback announces 200 remote users and takes them
// away again, round after round, and between those the GUI thread adds and
// deletes 8 local channels (broadcasting, so their upload queues are busy
// too). Meanwhile the audio thread runs ProcessAudioBlock in real time, as a
// device would call it: 64 frames at 48000 Hz every 1.33 ms.
//
// Measured through the engine's audio-thread lock guard: with an observer
// installed it tries each lock first and, when it was taken, times the wait.
// Reported: the waits per acquisition and the waits summed per block, at the
// median, 99th, 99.9th percentile and the largest. The target is under 50 us
// per acquisition at the 99.9th percentile; the exit status says whether it
// was met.
//
//   bench_engine_lockwait [seconds]    (default 10; whole rounds until then)
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/intervalclient.h"
#include "loopback.h"
#include "net/messages.h"
#include "net/netmessage.h"
#include "platform/thread.h"

namespace {

constexpr int kUsers = 200;
constexpr int kLocalChannels = 8;
constexpr int kRate = 48000;
constexpr int kBlock = 64;

// Waits in whole microseconds, one bucket each up to 10 ms, then one more for
// everything longer. Filled by the audio thread only, so plain counters do.
class Histogram {
 public:
  static constexpr int kBuckets = 10001;
  void Add(int64_t nanos) {
    const int64_t us = nanos / 1000;
    ++m_counts[us < kBuckets - 1 ? us : kBuckets - 1];
    if (nanos > 0) ++m_waited;
    if (nanos > m_largest) m_largest = nanos;
    ++m_total;
  }
  // The smallest wait (us) that at least `fraction` of the samples do not exceed.
  double Percentile(double fraction) const {
    const double wanted = fraction * static_cast<double>(m_total);
    int64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
      seen += m_counts[i];
      if (static_cast<double>(seen) >= wanted) return i;
    }
    return kBuckets - 1;
  }
  void Print(const char* what) const {
    std::printf("%-26s %8lld (%6lld waited)  p50 %5.0f us  p99 %5.0f us  p99.9 %5.0f us  max %8.1f us\n", what,
                static_cast<long long>(m_total), static_cast<long long>(m_waited), Percentile(0.5), Percentile(0.99), Percentile(0.999),
                static_cast<double>(m_largest) / 1000.0);
  }

 private:
  int64_t m_counts[kBuckets] = {};
  int64_t m_largest = 0;
  int64_t m_total = 0;
  int64_t m_waited = 0;
};

Histogram g_perAcquisition;
Histogram g_perBlock;
thread_local bool t_isAudioThread = false;
thread_local int64_t t_blockWait = 0;

void ObserveWait(int64_t nanos) {
  // The GUI thread's clip-log lines go through the same guard.
  if (!t_isAudioThread) return;
  g_perAcquisition.Add(nanos);
  t_blockWait += nanos;
}

// The server's end of the connection: frames go out whole, whatever the
// client sends is read and dropped.
class Peer {
 public:
  ~Peer() {
    if (m_conn >= 0) ::close(m_conn);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_listener.Port()); }
  bool Accept() {
    if (m_conn < 0) m_conn = m_listener.Accept(0);
    return m_conn >= 0;
  }
  void Send(net::NetMessage* msg) {
    net::MessageRef hold(msg);
    unsigned char header[net::kFrameHeaderSize];
    msg->WriteHeader(header);
    SendAll(header, sizeof header);
    SendAll(msg->GetData(), static_cast<size_t>(msg->GetSize()));
  }
  void Drain() {
    char buf[65536];
    while (::recv(m_conn, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }

 private:
  void SendAll(const unsigned char* p, size_t n) {
    while (n > 0) {
      const ssize_t r = ::send(m_conn, p, n, MSG_NOSIGNAL);
      if (r <= 0) {
        Drain();  // the client may be waiting for us to read before it reads
        continue;
      }
      p += r;
      n -= static_cast<size_t>(r);
    }
  }
  testsupport::LoopbackListener m_listener;
  int m_conn = -1;
};

net::NetMessage* UserItems(int active) {
  net::ServerUserInfoChange::Builder items;
  for (int u = 0; u < kUsers; ++u) {
    // Names longer than a string keeps inline, so that copying one allocates.
    const std::string name = "musician-number-" + std::to_string(u);
    if (!items.Add(active, u % 4, 0, 0, 0, name.c_str(), active ? "a channel with a long name" : "")) std::abort();
  }
  return items.Take();
}

// The run entry, called as the GUI's timer would, until `done` holds.
template <typename Done>
bool RunUntil(engine::IntervalClient& client, Peer& peer, Done done) {
  for (int i = 0; i < 200000 && !done(); ++i) {
    client.Run();
    peer.Drain();
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  engine::IntervalClient client;
  Peer peer;
  client.Connect(peer.Address().c_str(), "bench", "");
  if (!RunUntil(client, peer, [&] { return peer.Accept(); })) {
    std::fprintf(stderr, "the client did not connect\n");
    return 2;
  }
  // The server's tempo starts the clock, so that the blocks below upload,
  // rotate slots and cross boundaries (2 s intervals) as in a jam.
  peer.Send(net::ServerConfigChange::Build(120, 4));
  std::vector<float> in(kBlock, 0.1f), left(kBlock), right(kBlock);
  float* inputs[1] = {in.data()};
  float* outputs[2] = {left.data(), right.data()};
  if (!RunUntil(client, peer, [&] {
        client.ProcessAudioBlock(inputs, 1, outputs, 2, kBlock, kRate);
        int length = 0;
        client.GetIntervalPosition(nullptr, &length);
        return length == 4 * kRate / 2;
      })) {
    std::fprintf(stderr, "the tempo did not arrive\n");
    return 2;
  }

  std::atomic<bool> stop{false};
  long blocks = 0;
  platform::SetLockWaitObserver(&ObserveWait);
  std::thread audio([&] {
    t_isAudioThread = true;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * kBlock / kRate);
    auto due = std::chrono::steady_clock::now();
    while (!stop.load(std::memory_order_relaxed)) {
      due += period;
      std::this_thread::sleep_until(due);
      t_blockWait = 0;
      client.ProcessAudioBlock(inputs, 1, outputs, 2, kBlock, kRate);
      g_perBlock.Add(t_blockWait);
      ++blocks;
    }
  });

  bool ok = true;
  int rounds = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (; ok && std::chrono::steady_clock::now() < end; ++rounds) {
    for (int id = 0; id < kLocalChannels; ++id) {
      const std::string name = "local channel " + std::to_string(id) + " with a name too long to fit inline";
      client.SetLocalChannelInfo(id, name.c_str(), true, 0, true, 64, true, true);
      client.SetLocalChannelMonitoring(id, true, 0.8f, true, 0.1f * id - 0.4f, false, false, false, false);
    }
    client.NotifyLocalChannels();
    peer.Send(UserItems(1));
    ok = RunUntil(client, peer, [&] { return client.GetRemoteUserCount() == kUsers; });
    peer.Send(UserItems(0));
    ok = ok && RunUntil(client, peer, [&] { return client.GetRemoteUserCount() == 0; });
    for (int id = 0; id < kLocalChannels; ++id) client.DeleteLocalChannel(id);
    client.Run();
  }
  stop.store(true);
  audio.join();
  platform::SetLockWaitObserver(nullptr);
  if (!ok) {
    std::fprintf(stderr, "the peer's user announcements did not arrive\n");
    return 2;
  }

  std::printf("%d rounds of %d remote users and %d local channels added and removed; %ld audio blocks\n", rounds,
              kUsers, kLocalChannels, blocks);
  g_perAcquisition.Print("wait per lock acquisition");
  g_perBlock.Print("wait per audio block");
  const bool met = g_perAcquisition.Percentile(0.999) < 50;
  std::printf("target under 50 us at the 99.9th percentile per acquisition: %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
