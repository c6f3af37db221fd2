// Remote interval playback: priming from the interval's stream, feeding the
// decoder 128 bytes at a time on the audio thread, underruns, and mixing one
// stretch with gain, pan and linear resampling to the device rate.
#include "engine/intervalplayback.h"
#include "engine/mixmath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/debug.h"

namespace engine {

namespace {

// Counts underrun messages over the whole process, so that one debugger log
// tells them apart across channels and sessions.
std::atomic<int> g_underrunCount{0};

// The audio thread must not wait on the debugger output, so it only notes an
// underrun here and a run entry prints it. One writer (the audio thread), one
// reader at a time (under g_noteReader); a note that finds the ring full is
// dropped, the underrun itself is still counted.
struct UnderrunNote {
  int number, position, held, need;
  char guid[33];
};
constexpr unsigned kUnderrunNotes = 64;
UnderrunNote g_notes[kUnderrunNotes];
std::atomic<unsigned> g_notesWritten{0}, g_notesRead{0};
std::mutex g_noteReader;

void NoteUnderrun(const net::ChannelGuid& guid, int position, int held, int need) {
  const unsigned w = g_notesWritten.load(std::memory_order_relaxed);
  if (w - g_notesRead.load(std::memory_order_acquire) >= kUnderrunNotes) return;
  UnderrunNote& note = g_notes[w % kUnderrunNotes];
  note.number = g_underrunCount.fetch_add(1, std::memory_order_relaxed);
  note.position = position;
  note.held = held;
  note.need = need;
  guid.ToText(note.guid);
  g_notesWritten.store(w + 1, std::memory_order_release);
}

constexpr int kDefaultRate = 48000;


void AddScaled(float* __restrict out, const float* __restrict in, int frames, float gain) {
  for (int i = 0; i < frames; ++i) out[i] += Limit(in[i] * gain);
}

}  // namespace

void PrintUnderrunNotes() {
  std::lock_guard<std::mutex> reader(g_noteReader);
  unsigned r = g_notesRead.load(std::memory_order_relaxed);
  const unsigned w = g_notesWritten.load(std::memory_order_acquire);
  for (; r != w; ++r) {
    const UnderrunNote& note = g_notes[r % kUnderrunNotes];
    platform::DebugOutput("underrun %d at %d on %s, %d/%d samples\n", note.number, note.position, note.guid,
                          note.held, note.need);
  }
  g_notesRead.store(r, std::memory_order_release);
}

IntervalPlayback::~IntervalPlayback() {
  m_decoder.reset();
  m_stream.reset();
  if (!m_deleteName.empty()) std::remove(m_deleteName.c_str());
}

IntervalPlayback* IntervalPlayback::Open(const net::ChannelGuid& guid, std::shared_ptr<IntervalStream> stream,
                                         const std::string& deleteName) {
  auto* playback = new IntervalPlayback(guid);
  playback->m_deleteName = deleteName;
  if (!stream) return playback;
  playback->m_stream = std::move(stream);
  playback->m_reader = IntervalStream::Reader(playback->m_stream.get());
  playback->m_decoder = std::make_unique<codec::VorbisStreamDecoder>();
  // Priming here, on the run-entry thread, leaves the headers decoded and the
  // decoder's buffers grown before the audio thread ever sees the playback:
  // a few packets decoded (so the codec's own working storage has grown to
  // a long block) and room for more than the largest decode ahead.
  while (playback->m_decoder->SampleCount() < kPrimeFrames * std::max(1, playback->m_decoder->Channels()) &&
         playback->ReadPiece()) {
  }
  playback->m_decoder->Reserve(kReserveFrames);
  return playback;
}

bool IntervalPlayback::ReadPiece() {
  char* room = m_decoder->FeedBuffer(kReadPiece);
  if (!room) return false;
  const int got = m_reader.Read(room, kReadPiece);
  if (got == 0) return false;
  m_decoder->FeedCommit(got);
  return true;
}

void IntervalPlayback::MixRemoteChannel(bool muted, float gain, float pan, float** out, int frames, int rate,
                                        int outChannels, int offset, double decay, int debugLevel) {
  if (!m_decoder || frames <= 0) return;
  const int ch = m_decoder->Channels() > 0 ? m_decoder->Channels() : 1;
  const int srcRate = m_decoder->Rate() > 0 ? m_decoder->Rate() : kDefaultRate;
  if (rate <= 0) rate = kDefaultRate;

  int sourceFrames = frames;
  const double startPos = m_resamplePos;
  if (srcRate != rate) {
    const double end = static_cast<double>(srcRate) * frames / rate + m_resamplePos;
    sourceFrames = static_cast<int>(end);
    // The fraction moves on with the frames consumed whatever happens to
    // this stretch (heard, muted or lost), so the part never drifts.
    m_resamplePos = end - sourceFrames;
  }
  const int need = sourceFrames * ch;

  // Reading covers the floats still to be skipped as well, so that a stream
  // that has caught up after an underrun plays again at once.
  while (m_decoder->SampleCount() <= m_skip + need && ReadPiece()) {
  }

  const int held = m_decoder->SampleCount();
  if (held < m_skip + need) {
    if (debugLevel > 0) NoteUnderrun(m_guid, static_cast<int>(m_reader.Position()), held, need);
    // The stretch is lost, not delayed: what is held is dropped now and the
    // rest of this stretch's share is dropped once it has been decoded, so
    // the part stays where the interval clock is.
    m_decoder->ConsumeSamples(held);
    m_skip = m_skip + need - held;
    if (m_tally) m_tally->m_underruns.fetch_add(1, std::memory_order_relaxed);
    return;
  }

  if (!m_heard) {
    m_heard = true;
    if (m_tally) m_tally->m_heard.fetch_add(1, std::memory_order_relaxed);
  }
  const float* x = m_decoder->Samples();
  if (!muted && gain > 0.0000001f) {
    double peak = decay * m_peak.load(std::memory_order_relaxed) / gain;
    const int scan = m_skip + need;
    const float largest = MaxAbs(x, scan);
    if (largest > peak) peak = largest;
    m_peak.store(peak * gain, std::memory_order_relaxed);
    float* out0 = out[0] + offset;
    float* out1 = outChannels >= 2 ? out[1] + offset : nullptr;
    ResampleMix(x + m_skip, (held - m_skip) / ch, startPos, srcRate, ch, out0, out1, rate, frames, gain, pan);
  } else {
    m_peak.store(0.0, std::memory_order_relaxed);
  }
  m_decoder->ConsumeSamples(m_skip + need);
  m_skip = 0;
}

void IntervalPlayback::ResampleMix(const float* x, int available, double pos, int srcRate, int ch, float* out0,
                                   float* out1, int rate, int frames, float gain, float pan) {
  pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
  gain = gain < 0.0f ? 0.0f : (gain > 4.0f ? 4.0f : gain);
  float left, right;
  PanGains(gain, pan, &left, &right);
  // A stereo (or wider) stream keeps its first two channels apart; a mono
  // one is heard on both sides.
  const int r = ch >= 2 ? 1 : 0;

  if (srcRate == rate) {
    // Separate passes per output, and contiguous input for the usual mono
    // stream, keep these loops simple enough to vectorise.
    if (ch == 1) {
      AddScaled(out0, x, frames, left);
      if (out1) AddScaled(out1, x, frames, right);
      return;
    }
    for (int i = 0; i < frames; ++i) out0[i] += Limit(x[i * ch] * left);
    if (out1)
      for (int i = 0; i < frames; ++i) out1[i] += Limit(x[i * ch + r] * right);
    return;
  }
  if (available <= 0) return;

  // The interpolation looks up to two frames past those it consumes; past
  // the last decoded frame it holds the last one, so a stream's end does not
  // click down to zero.
  const int last = available - 1;
  const double step = static_cast<double>(srcRate) / rate;
  for (int i = 0; i < frames; ++i, pos += step) {
    int k = static_cast<int>(pos);
    const float frac = static_cast<float>(pos - k);
    int k1 = k + 1;
    if (k1 > last) k1 = last;
    if (k > last) k = last;
    const float* a = x + k * ch;
    const float* b = x + k1 * ch;
    const float l = (1.0f - frac) * a[0] + frac * b[0];
    out0[i] += Limit(l * left);
    if (out1) {
      const float rr = (1.0f - frac) * a[r] + frac * b[r];
      out1[i] += Limit(rr * right);
    }
  }
}

}  // namespace engine
