/*
 * Reads Vorbis interval files and converts their rate. Both readers push the file through a stream
 * decoder piece by piece: the peek stops once the rate is known, while the full decode drains the
 * samples after each piece into one vector per channel. Resample then works on one such plane at a
 * time.
 */
#include "tools/exportaudio.h"

#include <cstdio>

#include "codec/vorbisdecoder.h"

namespace exporter {

namespace {

// Feeds the file in pieces; `enough` says when to stop early.
template <typename Enough>
void FeedFile(FILE* f, codec::VorbisStreamDecoder* decoder, Enough enough) {
  constexpr int kPiece = 65536;
  for (;;) {
    char* room = decoder->FeedBuffer(kPiece);
    if (!room) return;
    const size_t n = std::fread(room, 1, kPiece, f);
    // The end of the file is committed too, as a piece of zero bytes, before the loop ends.
    decoder->FeedCommit(static_cast<int>(n));
    if (n == 0 || enough()) return;
  }
}

}  // namespace

bool PeekIntervalFormat(const std::string& path, int* rate, int* channels) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  codec::VorbisStreamDecoder decoder;
  FeedFile(f, &decoder, [&] { return decoder.Rate() > 0; });
  std::fclose(f);
  *rate = decoder.Rate();
  *channels = decoder.Channels() >= 2 ? 2 : 1;
  return decoder.Rate() > 0 && decoder.Channels() > 0;
}

DecodedInterval DecodeIntervalFile(const std::string& path) {
  DecodedInterval out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    out.problem = "missing";
    return out;
  }
  codec::VorbisStreamDecoder decoder;
  long bytes = 0;
  // Runs after each piece. The first call that sees a channel count fixes the width and rate of
  // the result.
  auto take = [&] {
    const int ch = decoder.Channels();
    if (ch <= 0) return false;
    if (out.channels == 0) {
      out.channels = ch >= 2 ? 2 : 1;
      out.rate = decoder.Rate();
      out.frames.resize(static_cast<size_t>(out.channels));
    }
    const float* s = decoder.Samples();
    const int n = decoder.SampleCount() / ch;
    for (int c = 0; c < out.channels; ++c) {
      std::vector<float>& dst = out.frames[static_cast<size_t>(c)];
      // Samples come interleaved: in a stereo stream, frame 3 of channel 1 is s[3 * 2 + 1] = s[7].
      for (int i = 0; i < n; ++i) dst.push_back(s[i * ch + c]);
    }
    // Counts all channels of the stream, including those beyond the second that were not copied.
    decoder.ConsumeSamples(n * ch);
    return false;
  };
  for (;;) {
    char* room = decoder.FeedBuffer(65536);
    if (!room) break;
    const size_t n = std::fread(room, 1, 65536, f);
    bytes += static_cast<long>(n);
    decoder.FeedCommit(static_cast<int>(n));
    take();
    if (n == 0) break;
  }
  std::fclose(f);
  if (bytes == 0) {
    out.problem = "empty";
  } else if (out.channels == 0 || out.rate <= 0 || out.frames[0].empty()) {
    out.problem = "not a readable Vorbis stream";
  }
  if (!out.problem.empty()) out.frames.clear();
  return out;
}

std::vector<float> Resample(const std::vector<float>& in, int srcRate, int rate) {
  if (srcRate == rate || in.empty()) return in;
  // From 44100 to 48000 Hz the step is 0.91875, so output frame 100 reads position 91.875: an
  // eighth of frame 91 plus seven eighths of frame 92.
  const double step = static_cast<double>(srcRate) / rate;
  const size_t n = in.size();
  std::vector<float> out;
  out.reserve(static_cast<size_t>(static_cast<double>(n) / step) + 1);
  for (size_t i = 0;; ++i) {
    const double pos = static_cast<double>(i) * step;
    const size_t k = static_cast<size_t>(pos);
    if (k >= n) break;
    const double f = pos - static_cast<double>(k);
    // Past the last source frame there is nothing to lean towards, so that frame is held.
    const float next = k + 1 < n ? in[k + 1] : in[k];
    out.push_back(static_cast<float>((1 - f) * in[k] + f * next));
  }
  return out;
}

}  // namespace exporter
