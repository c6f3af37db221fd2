#include "codec/vorbisdecoder.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace codec {

namespace {
constexpr int kSlackFrames = 4096;
}

VorbisStreamDecoder::VorbisStreamDecoder() { ogg_sync_init(&m_sync); }

VorbisStreamDecoder::VorbisStreamDecoder(std::shared_ptr<VorbisSetupCache> cache) : m_cache(std::move(cache)) {
  ogg_sync_init(&m_sync);
}

VorbisStreamDecoder::~VorbisStreamDecoder() {
  ReleaseSynthesis();
  ogg_stream_clear(&m_stream);
  ogg_sync_clear(&m_sync);
}

char* VorbisStreamDecoder::FeedBuffer(int n) { return ogg_sync_buffer(&m_sync, n > 0 ? n : 0); }

void VorbisStreamDecoder::FeedCommit(int n) {
  if (n <= 0) return;
  if (ogg_sync_wrote(&m_sync, n) != 0) return;
  Decode();
}

void VorbisStreamDecoder::Feed(const void* data, int n) {
  if (n <= 0) return;
  char* room = FeedBuffer(n);
  if (!room) return;
  std::memcpy(room, data, static_cast<size_t>(n));
  FeedCommit(n);
}

void VorbisStreamDecoder::ReleaseSynthesis() {
  if (m_cache) m_cache->Keep(std::move(m_synthesis));
  m_synthesis.reset();
}

void VorbisStreamDecoder::ResetStream(int serial) {
  // Pages can arrive again and again before a stream's headers are complete;
  // each (re)start drops what the previous one set up. A finished stream's
  // synthesis goes back to the cache for the next stream with its headers.
  ReleaseSynthesis();
  m_set.reset();
  m_matching = false;
  ogg_stream_clear(&m_stream);
  ogg_stream_init(&m_stream, serial);
  m_packetCount = 0;
}

int VorbisStreamDecoder::HeaderIn() {
  const int index = m_packetCount;
  if (m_matching) {
    if (m_set->Matches(m_packet, index)) return 0;
    // The stream repeated the cached headers this far and then differed: it
    // goes on in a set of its own, from the packets it shares with the cache.
    auto own = std::make_shared<VorbisHeaderSet>();
    const int replayed = m_set->Replay(*own, index);
    m_set = std::move(own);
    m_matching = false;
    if (replayed < 0) return replayed;
  } else if (index == 0 && m_cache) {
    if (std::shared_ptr<VorbisHeaderSet> known = m_cache->Known(m_packet)) {
      m_set = std::move(known);
      m_matching = true;
      return 0;
    }
  }
  if (!m_set) m_set = std::make_shared<VorbisHeaderSet>();
  return m_set->Add(&m_packet, m_cache != nullptr);
}

void VorbisStreamDecoder::StartSynthesis() {
  if (m_matching) {
    m_cache->Use(m_set);
    m_synthesis = m_cache->TakeSpare(m_set.get());
    if (!m_synthesis) m_synthesis = VorbisSynthesis::Start(m_set);
    return;
  }
  m_synthesis = VorbisSynthesis::Start(m_set);
  if (m_cache) m_cache->Adopt(m_set, m_synthesis != nullptr);
}

void InterleavePlanes(const float* const* planes, int from, int frames, int channels, float* out) {
  if (channels == 1) {
    std::memcpy(out, planes[0] + from, static_cast<size_t>(frames) * sizeof(float));
    return;
  }
  for (int c = 0; c < channels; ++c) {
    const float* in = planes[c] + from;
    for (int i = 0; i < frames; ++i) out[i * channels + c] = in[i];
  }
}

void VorbisStreamDecoder::AppendFrames(const float* const* pcm, int from, int frames) {
  const int channels = Channels();
  // A sink's owner copies what is left out of the buffer and reads nothing
  // past it; the buffer then holds at most a packet's frames, and no slack.
  const int slack = m_sink ? 0 : kSlackFrames;
  const int64_t need = (static_cast<int64_t>(m_sampleCount) +
                        static_cast<int64_t>(frames + slack) * channels) * 4;
  // A buffer that cannot hold the frames (memory exhausted, or an owner that
  // never reads) loses just these frames; what is already decoded stays.
  if (need > INT_MAX) return;
  if (m_samples.GetSize() < need && !m_samples.Resize(static_cast<int>(need))) return;
  InterleavePlanes(pcm, from, frames, channels, Samples() + m_sampleCount);
  m_sampleCount += frames * channels;
}

void VorbisStreamDecoder::Decode() {
  // Packets held back while the sink was full come first, in order.
  if (m_waiting) {
    m_waiting = false;
    if (!DecodePackets()) return;
  }
  while (ogg_sync_pageout(&m_sync, &m_page) == 1) {
    const int serial = ogg_page_serialno(&m_page);
    if (m_packetCount == 0 || serial != m_stream.serialno) ResetStream(serial);
    ogg_stream_pagein(&m_stream, &m_page);
    if (!DecodePackets()) return;
  }
}

bool VorbisStreamDecoder::Resume() {
  if (!m_waiting) return false;
  Decode();
  return true;
}

bool VorbisStreamDecoder::DecodePackets() {
  while (ogg_stream_packetout(&m_stream, &m_packet) == 1) {
    bool full = false;
    if (m_packetCount >= 3) {
      if (!m_synthesis) continue;
      vorbis_dsp_state* dsp = m_synthesis->Dsp();
      vorbis_block* block = m_synthesis->Block();
      if (vorbis_synthesis(block, &m_packet) == 0) vorbis_synthesis_blockin(dsp, block);
      float** pcm;
      int n;
      while ((n = vorbis_synthesis_pcmout(dsp, &pcm)) > 0) {
        const int taken = m_sink && m_sampleCount == 0 ? m_sink(m_sinkUser, pcm, n) : 0;
        if (taken < n) {
          AppendFrames(pcm, taken, n - taken);
          full = m_sink != nullptr;
        }
        vorbis_synthesis_read(dsp, n);
      }
      // The stream's last packet: its synthesis can serve the channel's
      // next stream now rather than when this decoder goes.
      if (m_packet.e_o_s) {
        ReleaseSynthesis();
        m_ended = true;
      }
    } else if (HeaderIn() < 0) {
      // Pages still in the sync layer are cut on the next pass.
      return false;
    }
    m_packetCount += 1;
    if (m_packetCount == 3) StartSynthesis();
    // A sink that is full takes nothing more for now: the packets after this
    // one wait in the stream (a few bytes each) rather than as decoded
    // frames in the buffer (a few kilobytes each).
    if (full) {
      m_waiting = true;
      return false;
    }
  }
  // Nothing more comes of a stream that has ended; the memory of its pages
  // goes now (a chained stream's next page sets a stream up anew).
  if (m_ended) {
    ogg_stream_clear(&m_stream);
    m_ended = false;
  }
  return true;
}

bool VorbisStreamDecoder::Reserve(int frames) {
  const int channels = Channels();
  if (channels <= 0 || frames < 0) return false;
  const int64_t need = (static_cast<int64_t>(frames) + kSlackFrames) * channels * 4;
  if (need > INT_MAX) return false;
  if (m_samples.GetSize() < need && !m_samples.Resize(static_cast<int>(need))) return false;
  // Touching the unused room now takes the page faults here rather than on
  // the thread that decodes into it later.
  std::memset(Samples() + m_sampleCount, 0, static_cast<size_t>(m_samples.GetSize()) - m_sampleCount * sizeof(float));
  return true;
}

void VorbisStreamDecoder::ConsumeSamples(int n) {
  if (n <= 0) return;
  if (n > m_sampleCount) n = m_sampleCount;
  if (n == 0) return;
  float* p = Samples();
  std::memmove(p, p + n, static_cast<size_t>(m_sampleCount - n) * sizeof(float));
  m_sampleCount -= n;
  // A stream decoded to its end needs the room no more.
  if (m_sampleCount == 0 && m_packetCount >= 3 && !m_synthesis) m_samples.Resize(0);
}

}  // namespace codec
