#include "benchstreams.h"

#include <cmath>
#include <cstdint>

#include "codec/vorbisencoder.h"

namespace enginebench {
namespace {

// The uploading client's rule: the first piece once more than 8192 bytes are
// encoded, then whenever more than 2048 wait at its 50 ms run entry, 9216
// bytes at most each, the rest at the interval's end.
constexpr size_t kFirstPieceAfter = 8192;
constexpr size_t kPieceAfter = 2048;
constexpr size_t kLargestPiece = 9216;
constexpr int kUploadTickFrames = kRate / 20;
// The relayed pieces arrive over this stretch of the interval, so that the
// last one is in well before the boundary at which the stream is heard.
constexpr int kFirstArrival = kIntervalFrames / 10;
constexpr int kLastArrival = kIntervalFrames * 8 / 10;

// Something with the spectrum of played music rather than a pure tone, so the
// encoder spends its bitrate; every seed its own tune and noise.
class Tune {
 public:
  explicit Tune(int seed)
      : m_noise(0x9e3779b9u * static_cast<uint32_t>(seed + 1)),
        m_base(110.0 * std::pow(2.0, (seed % 24) / 12.0)),
        m_wobble(0.3 + 0.07 * (seed % 11)) {}
  float Sample(long i) {
    m_noise = m_noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kRate;
    const double beat = 0.5 + 0.5 * std::sin(2 * M_PI * 2.0 * t);
    return static_cast<float>(0.2 * std::sin(2 * M_PI * m_base * t) +
                              0.15 * std::sin(2 * M_PI * m_base * 1.5 * t) * std::sin(m_wobble * t) +
                              0.08 * beat * std::sin(2 * M_PI * m_base * 8.5 * t) +
                              0.03 * (static_cast<int32_t>(m_noise) / 2147483648.0));
  }

 private:
  uint32_t m_noise;
  double m_base;
  double m_wobble;
};

ChannelStream EncodeInterval(int seed) {
  codec::VorbisStreamEncoder encoder(kRate, 1, kStreamKbps, seed + 1);
  Tune tune(seed);
  ChannelStream stream;
  std::vector<std::pair<size_t, int>> sent;  // (bytes sent so far, at frame)
  size_t taken = 0;
  float block[kBlock];
  for (int frame = 0; frame < kIntervalFrames; frame += kBlock) {
    for (int i = 0; i < kBlock; ++i) block[i] = tune.Sample(frame + i);
    const float* channels[1] = {block};
    encoder.Encode(channels, kBlock);
    if ((frame + kBlock) / kUploadTickFrames == frame / kUploadTickFrames) continue;
    const size_t encoded = stream.bytes.size() + static_cast<size_t>(encoder.OutputAvailable());
    while (encoded - taken > (taken == 0 ? kFirstPieceAfter : kPieceAfter)) {
      taken += std::min(kLargestPiece, encoded - taken);
      sent.emplace_back(taken, frame + kBlock);
    }
    stream.bytes.insert(stream.bytes.end(), encoder.Output(), encoder.Output() + encoder.OutputAvailable());
    encoder.TakeOutput(encoder.OutputAvailable());
    encoder.CompactOutput();
  }
  encoder.Finish();
  stream.bytes.insert(stream.bytes.end(), encoder.Output(), encoder.Output() + encoder.OutputAvailable());
  sent.emplace_back(stream.bytes.size(), kIntervalFrames);

  // The upload's own timing, squeezed into the stretch in which the relay
  // delivers it.
  size_t from = 0;
  for (const auto& [end, frame] : sent) {
    Piece piece;
    piece.from = from;
    piece.size = end - from;
    piece.frame = kFirstArrival + static_cast<int>(static_cast<int64_t>(frame) * (kLastArrival - kFirstArrival) /
                                                   kIntervalFrames);
    stream.pieces.push_back(piece);
    from = end;
  }
  stream.pieces.back().last = true;
  return stream;
}

}  // namespace

std::vector<ChannelStream> MakeStreams(int count) {
  std::vector<ChannelStream> streams;
  for (int c = 0; c < count; ++c) streams.push_back(EncodeInterval(c));
  return streams;
}

std::string UserOfChannel(int channel) { return "musician " + std::to_string(channel / kChannelsPerUser + 1); }

net::ChannelGuid IntervalGuid(int run, int channel, int interval) {
  net::ChannelGuid guid;
  const uint32_t words[3] = {static_cast<uint32_t>(run), static_cast<uint32_t>(channel),
                             static_cast<uint32_t>(interval)};
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 4; ++b) guid.bytes[w * 4 + b] = static_cast<unsigned char>(words[w] >> (8 * b));
  guid.bytes[15] = 0x5a;  // never all zero, which would mean "no interval"
  return guid;
}

}  // namespace enginebench
