#include "codec/vorbisdecoder.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace codec {

namespace {
constexpr int kSlackFrames = 4096;
}

VorbisStreamDecoder::VorbisStreamDecoder() { ogg_sync_init(&m_sync); }

VorbisStreamDecoder::~VorbisStreamDecoder() {
  ogg_stream_clear(&m_stream);
  vorbis_block_clear(&m_block);
  vorbis_dsp_clear(&m_dsp);
  vorbis_comment_clear(&m_comment);
  vorbis_info_clear(&m_info);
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

void VorbisStreamDecoder::ResetStream(int serial) {
  // Clearing first matters: pages can arrive again and again before a
  // stream's headers are complete, and each (re)start would otherwise leak
  // what the previous one allocated. Clearing zeroed states is harmless.
  vorbis_block_clear(&m_block);
  vorbis_dsp_clear(&m_dsp);
  vorbis_comment_clear(&m_comment);
  vorbis_info_clear(&m_info);
  ogg_stream_clear(&m_stream);
  ogg_stream_init(&m_stream, serial);
  m_packetCount = 0;
  vorbis_info_init(&m_info);
  vorbis_comment_init(&m_comment);
}

void VorbisStreamDecoder::AppendFrames(float** pcm, int frames) {
  const int channels = m_info.channels;
  const int64_t need = (static_cast<int64_t>(m_sampleCount) +
                        static_cast<int64_t>(frames + kSlackFrames) * channels) * 4;
  // A buffer that cannot hold the frames (memory exhausted, or an owner that
  // never reads) loses just these frames; what is already decoded stays.
  if (need > INT_MAX) return;
  if (m_samples.GetSize() < need && !m_samples.Resize(static_cast<int>(need))) return;
  float* out = Samples() + m_sampleCount;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) *out++ = pcm[c][i];
  m_sampleCount += frames * channels;
}

void VorbisStreamDecoder::Decode() {
  while (ogg_sync_pageout(&m_sync, &m_page) == 1) {
    const int serial = ogg_page_serialno(&m_page);
    if (m_packetCount == 0 || serial != m_stream.serialno) ResetStream(serial);
    ogg_stream_pagein(&m_stream, &m_page);
    while (ogg_stream_packetout(&m_stream, &m_packet) == 1) {
      if (m_packetCount >= 3) {
        if (vorbis_synthesis(&m_block, &m_packet) == 0) vorbis_synthesis_blockin(&m_dsp, &m_block);
        float** pcm;
        int n;
        while ((n = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) {
          AppendFrames(pcm, n);
          vorbis_synthesis_read(&m_dsp, n);
        }
      } else if (vorbis_synthesis_headerin(&m_info, &m_comment, &m_packet) < 0) {
        // Pages still in the sync layer are cut on the next pass.
        return;
      }
      m_packetCount += 1;
      if (m_packetCount == 3) {
        vorbis_synthesis_init(&m_dsp, &m_info);
        vorbis_block_init(&m_dsp, &m_block);
      }
    }
  }
}

bool VorbisStreamDecoder::Reserve(int frames) {
  const int channels = m_info.channels;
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
}

}  // namespace codec
