#include "tools/exportaudio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/vorbisdecoder.h"
#include "platform/files.h"

namespace exporter {

namespace {

// Bytes fed to the decoder at a time. It decodes every page a piece
// completes, and a page of one-byte packets holds minutes of audio, so the
// pieces stay small and the frames go on as each packet yields them.
constexpr int kPiece = 4096;

std::string FormatProblem(int rate, int channels) {
  if (rate < kMinRate || rate > kMaxRate) return "a stream at " + std::to_string(rate) + " Hz, a rate no recording has";
  if (channels > 2) return "a stream of " + std::to_string(channels) + " channels, more than a recording has";
  return "";
}

std::FILE* OpenInterval(const std::string& path, std::string* problem) {
  bool notRegular = false;
  std::FILE* f = platform::OpenRegularFile(path, &notRegular);
  if (!f) {
    *problem = notRegular        ? "not a regular file"
               : errno == ENOENT ? "missing"
                                 : std::string("unreadable (") + std::strerror(errno) + ")";
  }
  return f;
}

// Feeds one piece; false at the end of the file or when the decoder can
// take no more.
bool FeedPiece(std::FILE* f, codec::VorbisStreamDecoder* decoder, long* bytes) {
  char* room = decoder->FeedBuffer(kPiece);
  if (!room) return false;
  const size_t n = std::fread(room, 1, kPiece, f);
  *bytes += static_cast<long>(n);
  decoder->FeedCommit(static_cast<int>(n));
  return n > 0;
}

int Discard(void*, const float* const*, int frames) { return frames; }

// One file's decoding: the frames the decoder yields, checked, counted,
// brought to the export's rate and cut at the interval's end.
struct Decoding {
  Decoding(codec::VorbisStreamDecoder* d, int exportRate, long most, const FrameSink& to, DecodedInterval* r)
      : decoder(d), rate(exportRate), maxFrames(most), sink(to), result(r) {
    capped = [this](const float* const* planes, int channels, int frames) {
      const long room = maxFrames - result->frames;
      const int n = static_cast<int>(std::min<long>(frames, std::max(0L, room)));
      if (n <= 0) return;
      sink(planes, channels, n);
      result->frames += n;
    };
  }

  static int Take(void* user, const float* const* planes, int frames) {
    static_cast<Decoding*>(user)->Frames(planes, frames);
    return frames;  // the decoder keeps none of them
  }

  void Frames(const float* const* planes, int frames) {
    if (stop) return;
    const int srcRateNow = decoder->Rate(), channelsNow = decoder->Channels();
    if (!resampler) {
      result->problem = FormatProblem(srcRateNow, channelsNow);
      if (!result->problem.empty()) {
        stop = true;
        return;
      }
      srcRate = srcRateNow;
      channels = channelsNow;
      resampler = std::make_unique<Resampler>(srcRate, rate);
      // A tenth of a second beyond the interval is the rounding of another
      // device's clock or its last block, not a stream too long.
      const double slack = rate / 10.0;
      srcLimit = static_cast<int64_t>(std::ceil((static_cast<double>(maxFrames) + slack) * srcRate / rate));
    } else if (srcRateNow != srcRate || channelsNow != channels) {
      // A chained stream of another format cannot go on in the same track.
      result->rest = "changes its rate or channels midway";
      stop = true;
      return;
    }
    int take = frames;
    if (srcFrames + frames > srcLimit) {
      take = static_cast<int>(std::max<int64_t>(0, srcLimit - srcFrames));
      result->rest = "holds more than its interval";
      stop = true;
    }
    srcFrames += take;
    resampler->Push(planes, channels, take, capped);
  }

  codec::VorbisStreamDecoder* decoder;
  int rate;
  long maxFrames;
  const FrameSink& sink;
  DecodedInterval* result;
  FrameSink capped;
  std::unique_ptr<Resampler> resampler;
  int srcRate = 0, channels = 0;
  int64_t srcFrames = 0, srcLimit = 0;
  bool stop = false;
};

}  // namespace

IntervalFormat PeekIntervalFormat(const std::string& path) {
  IntervalFormat out;
  std::FILE* f = OpenInterval(path, &out.problem);
  if (!f) return out;
  codec::VorbisStreamDecoder decoder;
  decoder.SetFrameSink(Discard, nullptr);
  // The identification header fills the first page, and no page is longer
  // than 65307 bytes.
  constexpr long kHeaderBytes = 2 * 65536;
  long bytes = 0;
  while (decoder.Rate() <= 0 && bytes < kHeaderBytes && FeedPiece(f, &decoder, &bytes)) {
  }
  std::fclose(f);
  out.rate = decoder.Rate();
  out.channels = decoder.Channels();
  if (out.rate <= 0 || out.channels <= 0)
    out.problem = bytes == 0 ? "empty" : "not a readable Vorbis stream";
  else
    out.problem = FormatProblem(out.rate, out.channels);
  return out;
}

DecodedInterval DecodeIntervalFile(const std::string& path, int rate, long maxFrames, const FrameSink& sink) {
  DecodedInterval r;
  std::FILE* f = OpenInterval(path, &r.problem);
  if (!f) return r;
  codec::VorbisStreamDecoder decoder;
  Decoding d(&decoder, rate, maxFrames, sink, &r);
  decoder.SetFrameSink(Decoding::Take, &d);
  // Vorbis never takes more bytes than the raw samples would: a file longer
  // than that, beyond room for its headers, is read no further.
  constexpr long kHeadBytes = 1 << 20;
  long bytes = 0;
  bool more = true;
  while (more && !d.stop) {
    if (bytes > kHeadBytes + d.srcLimit * 2 * static_cast<long>(sizeof(float))) {
      if (d.resampler) r.rest = "holds more than its interval";
      break;
    }
    more = FeedPiece(f, &decoder, &bytes);
  }
  std::fclose(f);
  if (d.resampler) d.resampler->Finish(d.capped);
  if (r.problem.empty() && d.srcFrames == 0) {
    const std::string format = decoder.Rate() > 0 ? FormatProblem(decoder.Rate(), decoder.Channels()) : "";
    r.problem = bytes == 0 ? "empty" : !format.empty() ? format : "not a readable Vorbis stream";
  }
  return r;
}

Resampler::Resampler(int srcRate, int rate)
    : m_srcRate(srcRate), m_rate(rate), m_step(static_cast<double>(srcRate) / rate) {}

void Resampler::Emit(int channels, const FrameSink& out) {
  if (m_buffered == 0) return;
  const float* planes[2] = {m_buffer[0], m_buffer[1]};
  out(planes, channels, m_buffered);
  m_buffered = 0;
}

void Resampler::Push(const float* const* in, int channels, int frames, const FrameSink& out) {
  if (frames <= 0) return;
  m_channels = std::min(channels, 2);
  if (m_srcRate == m_rate) {
    out(in, m_channels, frames);
    m_have += frames;
    return;
  }
  // Every output frame whose two source frames are here; the first of them
  // may be the last of the previous piece.
  const int64_t first = m_have, end = m_have + frames;
  for (;;) {
    const double pos = static_cast<double>(m_next) * m_step;
    const auto k = static_cast<int64_t>(pos);
    if (k + 1 >= end) break;
    const double f = pos - static_cast<double>(k);
    for (int c = 0; c < m_channels; ++c) {
      const float a = k < first ? m_last[c] : in[c][k - first];
      const float b = in[c][k + 1 - first];
      m_buffer[c][m_buffered] = static_cast<float>((1 - f) * a + f * b);
    }
    ++m_next;
    if (++m_buffered == kChunk) Emit(m_channels, out);
  }
  for (int c = 0; c < m_channels; ++c) m_last[c] = in[c][frames - 1];
  m_have = end;
  Emit(m_channels, out);
}

void Resampler::Finish(const FrameSink& out) {
  if (m_srcRate == m_rate) return;
  for (;;) {
    const double pos = static_cast<double>(m_next) * m_step;
    const auto k = static_cast<int64_t>(pos);
    if (k >= m_have) break;
    const double f = pos - static_cast<double>(k);
    for (int c = 0; c < m_channels; ++c) m_buffer[c][m_buffered] = static_cast<float>((1 - f) * m_last[c] + f * m_last[c]);
    ++m_next;
    if (++m_buffered == kChunk) Emit(m_channels, out);
  }
  Emit(m_channels, out);
}

}  // namespace exporter
