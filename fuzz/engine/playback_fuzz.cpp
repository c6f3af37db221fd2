// A remote interval's stream as a hostile or broken peer may send it,
// arriving in pieces while it is already playing: the in-memory stream takes
// every piece, a second reader gets back exactly the bytes appended, and the
// playback decodes and mixes stretch by stretch, never past the output's
// range. The first two bytes choose the piece size, the device rate and the
// block size; the rest is the stream.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/intervalplayback.h"
#include "engine/intervalstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int kRates[] = {48000, 44100, 8000, 96000};
  const size_t piece = 1 + static_cast<size_t>(data[0]) * 97 % 16384;
  const int rate = kRates[data[1] & 3];
  const int frames = 64 << ((data[1] >> 2) & 3);
  const int prebuffer = (data[1] >> 4) * 512;
  data += 2;
  size -= 2;

  auto stream = std::make_shared<engine::IntervalStream>();
  engine::IntervalStream::Reader check(stream.get());
  std::unique_ptr<engine::IntervalPlayback> playback;
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  std::vector<unsigned char> room(4096);
  size_t checked = 0;

  const auto mix = [&] {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    float* out[2] = {left.data(), right.data()};
    playback->MixRemoteChannel(false, 1.0f, 0.25f, out, frames, rate, 2, 0, 0.9, 0);
    for (int i = 0; i < frames; ++i)
      if (!(std::fabs(left[static_cast<size_t>(i)]) <= 1.0f) || !(std::fabs(right[static_cast<size_t>(i)]) <= 1.0f))
        __builtin_trap();
  };

  for (size_t at = 0; at < size;) {
    const size_t n = std::min(piece, size - at);
    if (!stream->Append(data + at, static_cast<int>(n))) return 0;
    at += n;
    for (int got; (got = check.Read(room.data(), static_cast<int>(room.size()))) > 0; checked += static_cast<size_t>(got))
      if (checked + static_cast<size_t>(got) > at || std::memcmp(room.data(), data + checked, static_cast<size_t>(got)) != 0)
        __builtin_trap();
    if (checked != at || stream->Size() != static_cast<int64_t>(at)) __builtin_trap();
    if (!playback && (stream->Size() > prebuffer || at == size))
      playback = engine::IntervalPlayback::Open(net::ChannelGuid(), stream, "");
    if (playback) mix();
  }
  for (int k = 0; playback && k < 16; ++k) mix();
  return 0;
}
