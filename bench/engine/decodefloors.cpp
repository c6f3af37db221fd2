/*
 * Decodes the benchmark's streams with bare libvorbis on the calling thread and reports CPU time,
 * the share spent on set-up, and the frames decoded. Each stream's bytes pass through a decoder of
 * their own, from Ogg pages to packets to synthesis to a small output ring. One loop feeds the
 * decoders by arrival time and drains them; the other asks for a block of frames and lets them
 * fetch bytes themselves. A decoder holds its own totals, so they must be added to the figures
 * before it is destroyed.
 */
#include "decodefloors.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace enginebench {
namespace {

// libvorbis and libogg with nothing around them. The decoded frames are
// copied out once, as anything that plays them has to.
class PlainDecoder {
 public:
  // Keeps a reference, so the stream must outlive the decoder. The Ogg stream waits for the first
  // page's serial number, and the synthesis for the third header.
  explicit PlainDecoder(const ChannelStream& stream) : m_bytes(stream.bytes) {
    ogg_sync_init(&m_sync);
    vorbis_info_init(&m_info);
    vorbis_comment_init(&m_comment);
  }
  ~PlainDecoder() {
    // Block and synthesis state exist only after three headers, and go before m_info, which the
    // synthesis state points to.
    if (m_headers == 3) {
      vorbis_block_clear(&m_block);
      vorbis_dsp_clear(&m_dsp);
    }
    if (m_streamOpen) ogg_stream_clear(&m_stream);
    vorbis_comment_clear(&m_comment);
    vorbis_info_clear(&m_info);
    ogg_sync_clear(&m_sync);
  }
  PlainDecoder(const PlainDecoder&) = delete;
  PlainDecoder& operator=(const PlainDecoder&) = delete;

  // The stream's bytes up to `end` have arrived.
  void Feed(size_t end) {
    // Clamping lets DecodeFrames ask for 4096 bytes past m_fed even near the end of the stream.
    end = std::min(end, m_bytes.size());
    if (end <= m_fed) return;
    const size_t n = end - m_fed;
    std::memcpy(ogg_sync_buffer(&m_sync, static_cast<long>(n)), m_bytes.data() + m_fed, n);
    ogg_sync_wrote(&m_sync, static_cast<long>(n));
    m_fed = end;
  }

  // Every packet that the bytes fed so far complete.
  void DecodeAvailable() {
    ogg_packet packet;
    while (NextPacket(&packet)) {
      if (!Synthesize(&packet)) continue;
      float** pcm;
      int n;
      while ((n = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) {
        CopyOut(pcm[0], n);
        vorbis_synthesis_read(&m_dsp, n);
      }
    }
  }

  // Exactly `frames` frames (fewer only at the stream's end), reading on
  // 4096 bytes at a time when the packets fed run out.
  void DecodeFrames(int frames) {
    while (frames > 0) {
      float** pcm;
      // Until the third header is in, m_dsp is not initialised and must not be asked for samples.
      int n = m_headers == 3 ? vorbis_synthesis_pcmout(&m_dsp, &pcm) : 0;
      if (n > 0) {
        // Frames beyond the request stay in the synthesis state: with 1024 ready and 256 wanted,
        // the next three calls need no packet.
        n = std::min(n, frames);
        CopyOut(pcm[0], n);
        vorbis_synthesis_read(&m_dsp, n);
        frames -= n;
        continue;
      }
      ogg_packet packet;
      if (NextPacket(&packet)) {
        Synthesize(&packet);
      } else if (m_fed < m_bytes.size()) {
        Feed(m_fed + 4096);
      } else {
        return;
      }
    }
  }

  double SetupCpu() const { return m_setupCpu; }
  long Frames() const { return m_frames; }

 private:
  bool NextPacket(ogg_packet* packet) {
    // Packets left from earlier pages go first; a new page is taken only when the stream has no
    // complete packet.
    while (!m_streamOpen || ogg_stream_packetout(&m_stream, packet) != 1) {
      ogg_page page;
      if (ogg_sync_pageout(&m_sync, &page) != 1) return false;
      if (!m_streamOpen) {
        const double start = ThreadCpu();
        ogg_stream_init(&m_stream, ogg_page_serialno(&page));
        m_setupCpu += ThreadCpu() - start;
        m_streamOpen = true;
      }
      ogg_stream_pagein(&m_stream, &page);
    }
    return true;
  }
  // A header packet sets the decoder up (false); an audio packet is decoded
  // into the synthesis state (true).
  bool Synthesize(ogg_packet* packet) {
    if (m_headers < 3) {
      const double start = ThreadCpu();
      // Only an accepted header counts, and the third one triggers the synthesis set-up exactly
      // once.
      if (vorbis_synthesis_headerin(&m_info, &m_comment, packet) == 0 && ++m_headers == 3) {
        vorbis_synthesis_init(&m_dsp, &m_info);
        vorbis_block_init(&m_dsp, &m_block);
      }
      m_setupCpu += ThreadCpu() - start;
      return false;
    }
    if (vorbis_synthesis(&m_block, packet) == 0) vorbis_synthesis_blockin(&m_dsp, &m_block);
    return true;
  }
  void CopyOut(const float* samples, int n) {
    m_frames += n;
    while (n > 0) {
      // Copies up to the ring's end, then wraps: at position 8000, 500 samples go as 192 and then
      // 308 from position 0.
      const int run = std::min(n, kOutFrames - m_outPos);
      std::memcpy(m_out + m_outPos, samples, static_cast<size_t>(run) * sizeof(float));
      m_outPos = (m_outPos + run) % kOutFrames;
      samples += run;
      n -= run;
    }
  }

  // Small enough to come from the heap, not from a mapping of its own.
  static constexpr int kOutFrames = 1 << 13;
  const std::vector<unsigned char>& m_bytes;
  size_t m_fed = 0;
  int m_headers = 0;
  bool m_streamOpen = false;
  double m_setupCpu = 0;
  ogg_sync_state m_sync{};
  ogg_stream_state m_stream{};
  vorbis_info m_info{};
  vorbis_comment m_comment{};
  vorbis_dsp_state m_dsp{};
  vorbis_block m_block{};
  float m_out[kOutFrames];
  int m_outPos = 0;
  long m_frames = 0;
};

void Account(const PlainDecoder& decoder, FloorFigures* figures) {
  figures->setupCpu += decoder.SetupCpu();
  figures->frames += decoder.Frames();
}

}  // namespace

FloorFigures LongRunFloor(const std::vector<ChannelStream>& streams, int channels, int intervals, bool paced) {
  std::vector<std::unique_ptr<PlainDecoder>> decoders(static_cast<size_t>(channels));
  std::vector<size_t> nextPiece(static_cast<size_t>(channels), 0);
  FloorFigures figures;
  BlockPacer pacer(paced);
  const double start = ThreadCpu();
  for (int b = 0; b < intervals * kBlocksPerInterval; ++b) {
    pacer.Wait();
    // Exclusive end of this block within its interval: a piece at frame 255 belongs to block 0,
    // one at 256 to block 1.
    const int end = (b % kBlocksPerInterval + 1) * kBlock;
    for (int c = 0; c < channels; ++c) {
      const ChannelStream& stream = streams[static_cast<size_t>(c)];
      size_t& next = nextPiece[static_cast<size_t>(c)];
      std::unique_ptr<PlainDecoder>& decoder = decoders[static_cast<size_t>(c)];
      for (; next < stream.pieces.size() && ArrivalFrame(stream.pieces[next], c) < end; ++next) {
        const Piece& piece = stream.pieces[next];
        // Created at the first piece, inside the timed span, so set-up is part of the cost.
        if (!decoder) decoder = std::make_unique<PlainDecoder>(stream);
        decoder->Feed(piece.from + piece.size);
        decoder->DecodeAvailable();
        if (piece.last) {
          Account(*decoder, &figures);
          decoder.reset();
        }
      }
    }
    // Rewinds for the next interval. By now each stream's last piece has arrived: for 64 channels
    // at frame 307200 + 9600 = 316800 at the latest, of 384000.
    if (end == kIntervalFrames) std::fill(nextPiece.begin(), nextPiece.end(), 0);
  }
  figures.cpu = ThreadCpu() - start;
  return figures;
}

FloorFigures BlockFloor(const std::vector<ChannelStream>& streams, int channels, int intervals, bool paced) {
  std::vector<std::unique_ptr<PlainDecoder>> decoders(static_cast<size_t>(channels));
  FloorFigures figures;
  BlockPacer pacer(paced);
  const double start = ThreadCpu();
  for (int b = 0; b < intervals * kBlocksPerInterval; ++b) {
    pacer.Wait();
    for (int c = 0; c < channels; ++c) {
      std::unique_ptr<PlainDecoder>& decoder = decoders[static_cast<size_t>(c)];
      // Each interval plays a stream of its own, already all there.
      if (b % kBlocksPerInterval == 0) {
        // Books the previous interval's decoder before it is replaced; in the first interval there
        // is none.
        if (decoder) Account(*decoder, &figures);
        decoder = std::make_unique<PlainDecoder>(streams[static_cast<size_t>(c)]);
      }
      decoder->DecodeFrames(kBlock);
    }
  }
  figures.cpu = ThreadCpu() - start;
  // The final interval's decoders were never replaced, so their frames and set-up time are added
  // here.
  for (const auto& decoder : decoders)
    if (decoder) Account(*decoder, &figures);
  return figures;
}

}  // namespace enginebench
