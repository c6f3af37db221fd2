// Remote interval playback, the audio thread's half: reading stretches
// from the ring its decoding side fills, underruns, and mixing one stretch
// with gain, pan and linear resampling to the device rate. The underrun
// notes it leaves are printed by the run entry.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/audiopath/mixmath.h"
#include "engine/intervalplayback.h"
#include "engine/underrunnotes.h"

namespace engine {

namespace {

constexpr int kDefaultRate = 48000;

void PrefetchStretch(const float* from, int floats) {
  constexpr int kLineFloats = 64 / sizeof(float);
  for (int i = 0; i < floats; i += kLineFloats) __builtin_prefetch(from + i, 0, 3);
}

}  // namespace

void IntervalPlayback::MixRemoteChannel(bool muted, float gain, float pan, float** out, int frames, int rate,
                                        int outChannels, int offset, double decay, int debugLevel) {
  if (!m_decoder || frames <= 0) return;
  if (rate <= 0) rate = kDefaultRate;
  const int srcRate = m_decoder->Ready() && m_decoder->Rate() > 0 ? m_decoder->Rate() : kDefaultRate;
  // A stretch wider than the ring's window (a long device block at a low
  // device rate) is mixed in parts; the peak decays once for the whole.
  if (frames > 1 && static_cast<double>(srcRate) * frames / rate + 3 > PlaybackDecoder::kWindowFrames) {
    const int first = frames / 2;
    MixRemoteChannel(muted, gain, pan, out, first, rate, outChannels, offset, decay, debugLevel);
    MixRemoteChannel(muted, gain, pan, out, frames - first, rate, outChannels, offset + first, 1.0, debugLevel);
    return;
  }
  MixStretch(muted, gain, pan, out, frames, rate, outChannels, offset, decay, debugLevel);
}

void IntervalPlayback::MixStretch(bool muted, float gain, float pan, float** out, int frames, int rate,
                                  int outChannels, int offset, double decay, int debugLevel) {
  PlaybackDecoder& decoder = *m_decoder;
  // Only a playback that no decoding thread serves decodes here, as far as
  // its format, then this stretch, needs.
  const bool decodesHere = m_decodingThread == nullptr;
  if (decodesHere && !decoder.Ready()) decoder.DecodeFor(0);
  const bool ready = decoder.Ready();
  const int ch = ready && decoder.Channels() > 0 ? decoder.Channels() : 1;
  const int srcRate = ready && decoder.Rate() > 0 ? decoder.Rate() : kDefaultRate;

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
  if (decodesHere && ready) decoder.DecodeFor(m_readPos + m_skip + need + 2 * ch);
  if (ready && m_seenWritten < m_readPos + m_skip + need + 2 * ch) m_seenWritten = decoder.Written();
  const int64_t written = ready ? m_seenWritten : 0;
  const int held = static_cast<int>(std::clamp<int64_t>(written - m_readPos, 0, INT_MAX));

  if (ready && need + 2 * ch > decoder.WindowFloats()) {
    // Only at absurd rate ratios: the stretch cannot be read whole, so it
    // passes unheard, in time.
    m_readPos += m_skip + need;
    m_skip = 0;
    decoder.Release(m_readPos);
    return;
  }

  if (held < m_skip + need) {
    if (debugLevel > 0) NoteUnderrun(m_guid, static_cast<int>(decoder.BytesRead()), held, need);
    // The stretch is lost, not delayed: what is held is dropped now and the
    // rest of this stretch's share is dropped once it has been decoded, so
    // the part stays where the interval clock is. A long gap is left to the
    // producer to drop, so that what the ring holds stays within its window.
    m_readPos += held;
    m_skip = m_skip + need - held;
    const int keep = PlaybackDecoder::kWindowFrames * ch;
    if (m_skip > keep) {
      m_readPos += m_skip - keep;
      m_skip = keep;
    }
    decoder.Release(m_readPos);
    if (m_tally) m_tally->m_underruns.fetch_add(1, std::memory_order_relaxed);
    return;
  }

  if (!m_heard) {
    m_heard = true;
    if (m_tally) m_tally->m_heard.fetch_add(1, std::memory_order_relaxed);
  }
  if (!muted && gain > 0.0000001f) {
    double peak = decay * m_peak.load(std::memory_order_relaxed) / gain;
    float* out0 = out[0] + offset;
    float* out1 = outChannels >= 2 ? out[1] + offset : nullptr;
    // The interpolation looks at most two frames past the stretch.
    const int available = std::min(held - m_skip, need + 2 * ch) / ch;
    float largest = ResampleMix(decoder.Samples(m_readPos + m_skip), available, startPos, srcRate, ch, out0, out1,
                                rate, frames, gain, pan);
    // The meter takes in what an underrun skipped before the stretch too.
    if (largest < 0.0f || m_skip > 0) largest = decoder.MaxAbs(m_readPos, m_skip + need);
    if (largest > peak) peak = largest;
    m_peak.store(peak * gain, std::memory_order_relaxed);
  } else {
    m_peak.store(0.0, std::memory_order_relaxed);
  }
  m_readPos += m_skip + need;
  m_skip = 0;
  decoder.Release(m_readPos);
}

void IntervalPlayback::Prefetch(int frames, int rate) const {
  if (!m_decoder || !m_decoder->Ready() || rate <= 0) return;
  const PlaybackDecoder& decoder = *m_decoder;
  const int ch = std::max(1, decoder.Channels());
  const int64_t from = m_readPos + m_skip;
  const int64_t stretch = (static_cast<int64_t>(decoder.Rate()) * frames / rate + 2) * ch;
  const int64_t floats = std::min<int64_t>({m_seenWritten - from, stretch, decoder.WindowFloats()});
  if (floats > 0) PrefetchStretch(decoder.Samples(from), static_cast<int>(floats));
}

float IntervalPlayback::ResampleMix(const float* x, int available, double pos, int srcRate, int ch, float* out0,
                                    float* out1, int rate, int frames, float gain, float pan) {
  float left, right;
  PanGains(ClampGain(gain), ClampPan(pan), &left, &right);
  // A stereo (or wider) stream keeps its first two channels apart; a mono
  // one is heard on both sides.
  const int r = ch >= 2 ? 1 : 0;

  if (srcRate == rate) {
    // Separate passes per output, and contiguous input for the usual mono
    // stream, keep these loops simple enough to vectorise.
    if (ch == 1) {
      if (out1) return AddBothMeasured(out0, out1, x, frames, left, right);
      AddLimited(out0, x, frames, left);
      return -1.0f;
    }
    for (int i = 0; i < frames; ++i) out0[i] += Limit(x[i * ch] * left);
    if (out1)
      for (int i = 0; i < frames; ++i) out1[i] += Limit(x[i * ch + r] * right);
    return -1.0f;
  }
  if (available <= 0) return -1.0f;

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
  return -1.0f;
}

}  // namespace engine
