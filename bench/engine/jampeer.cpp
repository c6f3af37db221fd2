/*
 * Turns the device's frame counter into network traffic. Open runs the login handshake on the
 * caller's thread; Start then hands the socket to a relay thread, which compares the counter with
 * what it has sent and passes each new span of frames to SendDue. SendDue cuts that span at
 * interval boundaries and sends what falls due in each. The calls must come in the order Open,
 * Start, Stop.
 */
#include "jampeer.h"

#include <algorithm>
#include <chrono>

#include "net/messages.h"

namespace enginebench {
namespace {

const unsigned char kChallenge[8] = {3, 1, 4, 1, 5, 9, 2, 6};

}  // namespace

JamPeer::JamPeer(const std::vector<ChannelStream>& streams, int channels, int run)
    : m_streams(streams), m_channels(channels), m_run(run) {
  // Each stream needs at least one piece, since back() is read. The fence frame must stay below
  // kIntervalFrames, or SendDue would never find it due.
  for (int c = 0; c < channels; ++c)
    m_fenceFrame = std::max(m_fenceFrame, ArrivalFrame(streams[static_cast<size_t>(c)].pieces.back(), c) + 1);
}

bool JamPeer::Open(engine::IntervalClient& client, const std::atomic<int>& fenced) {
  client.Connect(("127.0.0.1:" + std::to_string(m_peer.Port())).c_str(), "listener", "");
  if (!m_peer.PumpUntil(client, [&] { return m_peer.Connected(); })) return false;
  m_peer.Send(net::ServerAuthChallenge::Build(kChallenge, 0, net::kProtocolVersion, nullptr));
  enginetest::MessagePtr auth = m_peer.Expect(client);
  if (!auth || auth->GetType() != net::kClientAuthUser) return false;
  m_peer.Send(net::ServerAuthReply::Build(1, "listener"));
  enginetest::MessagePtr info = m_peer.Expect(client);
  if (!info || info->GetType() != net::kClientSetChannelInfo) return false;

  m_peer.Send(net::ServerConfigChange::Build(kBpm, kBpi));
  net::ServerUserInfoChange::Builder users;
  for (int c = 0; c < m_channels; ++c) {
    const std::string name = "channel " + std::to_string(c);
    users.Add(1, IndexOfChannel(c), 0, 0, 0, UserOfChannel(c).c_str(), name.c_str());
  }
  m_peer.Send(users.Take());
  // The chat line goes behind them, so its arrival says they were handled.
  m_peer.Send(net::ChatMessage::Build("FENCE", "-1"));
  // The caller must start `fenced` below -1, as RunEngine does with -2, or this would hold before
  // the line arrives.
  return m_peer.PumpUntil(client, [&] { return fenced.load() >= -1; }) && client.IsClockRunning();
}

void JamPeer::Start(const std::atomic<long>& frames) {
  m_thread = std::thread([this, &frames] {
    // First what the interval before the first block carries, so that the
    // first block already plays interval 0.
    long sent = -kIntervalFrames;
    while (!m_stop.load(std::memory_order_relaxed)) {
      const long now = frames.load(std::memory_order_acquire);
      // Spans are half-open and abut, so a late wake-up sends a longer span but skips and repeats
      // nothing.
      if (now > sent) {
        SendDue(sent, now);
        sent = now;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  pthread_getcpuclockid(m_thread.native_handle(), &m_threadClock);
}

void JamPeer::Stop() {
  m_stop.store(true);
  // Does nothing when Start never ran or on a second call, so the destructor may follow an
  // explicit Stop.
  if (m_thread.joinable()) m_thread.join();
}

double JamPeer::RelayCpu() const { return CpuSeconds(m_threadClock); }

void JamPeer::SendBegin(int channel, int interval) {
  m_peer.Send(net::ServerIntervalBegin::Build(IntervalGuid(m_run, channel, interval), 0, net::kFormatOggVorbis,
                                              IndexOfChannel(channel), UserOfChannel(channel).c_str()));
}

void JamPeer::SendDue(long from, long to) {
  // Interval j carries the streams to be heard in interval j + 1.
  const long first = from >= 0 ? from / kIntervalFrames : -((kIntervalFrames - 1 - from) / kIntervalFrames);
  for (long j = first; j * kIntervalFrames < to; ++j) {
    const long start = j * kIntervalFrames;
    const long lo = std::max(from - start, 0L);
    const long hi = std::min(to - start, static_cast<long>(kIntervalFrames));
    auto due = [&](long frame) { return frame >= lo && frame < hi; };
    const int interval = static_cast<int>(j + 1);
    for (int c = 0; c < m_channels; ++c) {
      // Goes ahead of the pieces, so that the begin is sent first when one span covers both.
      if (due(BeginFrame(c))) SendBegin(c, interval);
      const ChannelStream& stream = m_streams[static_cast<size_t>(c)];
      for (const Piece& piece : stream.pieces) {
        if (!due(ArrivalFrame(piece, c))) continue;
        m_peer.Send(net::ServerIntervalWrite::Build(IntervalGuid(m_run, c, interval),
                                                    piece.last ? net::kIntervalWriteLast : 0,
                                                    stream.bytes.data() + piece.from, static_cast<int>(piece.size)));
      }
    }
    if (due(m_fenceFrame)) m_peer.Send(net::ChatMessage::Build("FENCE", std::to_string(interval).c_str()));
  }
}

}  // namespace enginebench
