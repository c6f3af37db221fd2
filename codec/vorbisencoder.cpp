#include "codec/vorbisencoder.h"

#include <algorithm>

#include <vorbis/vorbisenc.h>

#include <cstring>

namespace codec {

float BitrateToQuality(int kbps, int channels, int* halfRate) {
  int b = kbps;
  if (channels == 2) b = b * 5 / 8;
  *halfRate = 0;
  if (b <= 32) {
    *halfRate = 1;
    b *= 2;
  }
  float q;
  if (b < 40) {
    q = -0.1f;
  } else if (b < 64) {
    q = static_cast<float>(b - 40) * 0.004166667f - 0.1f;
  } else if (b < 75) {
    q = static_cast<float>(b - 64) * 0.011111111f;
  } else if (b < 95) {
    q = static_cast<float>(b - 75) * 0.01f + 0.1f;
  } else if (b < 110) {
    q = static_cast<float>(b - 95) * 0.013333334f + 0.3f;
  } else if (b < 140) {
    q = static_cast<float>(b - 110) * 0.008333334f + 0.5f;
  } else {
    q = static_cast<float>(b - 140) * 0.0025f + 0.75f;
  }
  if (q < -0.1f) q = -0.1f;
  if (q > 1.0f) q = 1.0f;
  return q;
}

VorbisStreamEncoder::VorbisStreamEncoder(int rate, int channels, int kbps, int serial)
    : m_channels(channels) {
  vorbis_info_init(&m_info);
  const float quality = BitrateToQuality(kbps, channels, &m_halfRate);
  m_setupError = vorbis_encode_init_vbr(&m_info, channels, rate >> m_halfRate, quality);
  // The analysis and block states are set up even after a failed setup (the
  // library refuses quietly on the cleared info) so that destruction is the
  // same on both paths.
  vorbis_comment_init(&m_comment);
  vorbis_analysis_init(&m_dsp, &m_info);
  vorbis_block_init(&m_dsp, &m_block);
  m_serial = serial;
  ogg_stream_init(&m_stream, m_serial);
  if (m_setupError != 0) return;
  WriteHeaders();
}

VorbisStreamEncoder::~VorbisStreamEncoder() {
  ogg_stream_clear(&m_stream);
  vorbis_block_clear(&m_block);
  vorbis_dsp_clear(&m_dsp);
  vorbis_comment_clear(&m_comment);
  // A failed vorbis_encode_init_vbr has cleared the info itself.
  if (m_setupError == 0) vorbis_info_clear(&m_info);
}

void VorbisStreamEncoder::AppendPage(const ogg_page& page) {
  const int old = m_output.GetSize();
  const int add = static_cast<int>(page.header_len + page.body_len);
  auto* p = static_cast<unsigned char*>(m_output.Resize(old + add));
  // Out of memory: the page is lost, the bytes already held stay intact.
  if (!p) return;
  std::memcpy(p + old, page.header, static_cast<size_t>(page.header_len));
  std::memcpy(p + old + page.header_len, page.body, static_cast<size_t>(page.body_len));
}

void VorbisStreamEncoder::WriteHeaders() {
  ogg_packet ident, comment, books;
  vorbis_analysis_headerout(&m_dsp, &m_comment, &ident, &comment, &books);
  ogg_stream_packetin(&m_stream, &ident);
  ogg_stream_packetin(&m_stream, &comment);
  ogg_stream_packetin(&m_stream, &books);
  // Flushing here makes the first audio packet start a page of its own.
  ogg_page page;
  while (ogg_stream_flush(&m_stream, &page) != 0) AppendPage(page);
}

void VorbisStreamEncoder::Drain() {
  bool ended = false;
  while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
    vorbis_analysis(&m_block, nullptr);
    vorbis_bitrate_addblock(&m_block);
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(&m_dsp, &packet)) {
      ogg_stream_packetin(&m_stream, &packet);
      if (ended) continue;
      // Forcing a page out after every packet keeps the uploadable bytes
      // within one Vorbis block of the audio.
      ogg_page page;
      while (ogg_stream_flush(&m_stream, &page) != 0) {
        AppendPage(page);
        if (ogg_page_eos(&page)) {
          ended = true;
          break;
        }
      }
    }
  }
}

void VorbisStreamEncoder::Encode(const float* const* channels, int frames) {
  if (m_setupError != 0) return;
  const int n = frames >> m_halfRate;
  // A count of 0 would tell the library that the input has ended.
  if (n <= 0) return;
  // The library takes a stretch on the stack as long as what it was handed
  // at once (alloca): in parts, a long input cannot overflow a thread's
  // stack, 1 MB on Windows.
  constexpr int kPart = 16384;
  for (int done = 0; done < n; done += kPart) {
    const int part = std::min(kPart, n - done);
    float** buffer = vorbis_analysis_buffer(&m_dsp, part);
    for (int c = 0; c < m_channels; ++c) {
      const float* in = channels[c] + (static_cast<size_t>(done) << m_halfRate);
      float* out = buffer[c];
      // At half rate every second sample is taken as it is, unfiltered.
      for (int k = 0; k < part; ++k) out[k] = in[k << m_halfRate];
    }
    vorbis_analysis_wrote(&m_dsp, part);
    Drain();
  }
}

void VorbisStreamEncoder::Finish() {
  if (m_setupError != 0) return;
  vorbis_analysis_wrote(&m_dsp, 0);
  Drain();
}

void VorbisStreamEncoder::Restart() {
  if (m_setupError == 0) {
    ogg_stream_clear(&m_stream);
    vorbis_block_clear(&m_block);
    vorbis_dsp_clear(&m_dsp);
    vorbis_analysis_init(&m_dsp, &m_info);
    vorbis_block_init(&m_dsp, &m_block);
    m_serial += 1;
    ogg_stream_init(&m_stream, m_serial);
  }
  m_output.Resize(0);
  m_outputTaken = 0;
  if (m_setupError == 0) WriteHeaders();
}

const unsigned char* VorbisStreamEncoder::Output() const {
  return static_cast<const unsigned char*>(m_output.Get()) + m_outputTaken;
}

void VorbisStreamEncoder::TakeOutput(int n) {
  if (n < 0) n = 0;
  if (n > OutputAvailable()) n = OutputAvailable();
  m_outputTaken += n;
}

void VorbisStreamEncoder::CompactOutput() {
  if (m_outputTaken == 0) return;
  const int rest = m_output.GetSize() - m_outputTaken;
  auto* p = static_cast<unsigned char*>(m_output.Get());
  if (rest > 0) std::memmove(p, p + m_outputTaken, static_cast<size_t>(rest));
  m_output.Resize(rest);
  m_outputTaken = 0;
}

}  // namespace codec
