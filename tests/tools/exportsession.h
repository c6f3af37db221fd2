#pragma once
// Recorded sessions laid out by hand for the exporter's tests: interval files
// encoded here (real ones, and streams no recorder would write), clip logs
// written here, so that every placement is known exactly.
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "codec/vorbisencoder.h"
#include "tools/exportaudio.h"

namespace exporttest {

namespace ac = audiocheck;

// An Ogg Vorbis stream whose headers are a real encoder's, its
// identification header then made to claim `claimedRate` and long blocks of
// 8192 frames, followed by `packets` audio packets of one byte each: long
// blocks whose every channel is unused, so that each decodes to 4096 frames
// of silence.
inline std::vector<unsigned char> SilentBlockOgg(int channels, long claimedRate, int packets) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, channels, 48000, 0.1f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  ogg_packet header[3];
  vorbis_analysis_headerout(&vd, &vc, &header[0], &header[1], &header[2]);
  std::vector<unsigned char> ident(header[0].packet, header[0].packet + header[0].bytes);
  for (int i = 0; i < 4; ++i) ident[12 + static_cast<size_t>(i)] = static_cast<unsigned char>(claimedRate >> (8 * i));
  ident[28] = 0xD8;  // blocks of 2^8 and 2^13 frames
  header[0].packet = ident.data();

  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  std::vector<unsigned char> out;
  ogg_page page;
  auto take = [&](int (*next)(ogg_stream_state*, ogg_page*)) {
    while (next(&os, &page) > 0) {
      out.insert(out.end(), page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
  };
  for (ogg_packet& h : header) ogg_stream_packetin(&os, &h);
  take(ogg_stream_flush);
  // Audio packet, long block between long blocks (mode 1), no channel used.
  unsigned char block = 0x0E;
  for (int i = 0; i < packets; ++i) {
    ogg_packet p{};
    p.packet = &block;
    p.bytes = 1;
    p.packetno = 3 + i;
    p.granulepos = int64_t{4096} * i;
    p.e_o_s = i + 1 == packets;
    ogg_stream_packetin(&os, &p);
    take(ogg_stream_pageout);
  }
  take(ogg_stream_flush);
  ogg_stream_clear(&os);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// The first channel of an interval file, all of it, at `rate`; empty with
// *problem set when the file cannot be decoded.
inline std::vector<float> DecodeWhole(const std::string& path, int rate, std::string* problem) {
  std::vector<float> out;
  const exporter::DecodedInterval d =
      exporter::DecodeIntervalFile(path, rate, 1L << 30, [&](const float* const* planes, int, int frames) {
        out.insert(out.end(), planes[0], planes[0] + frames);
      });
  *problem = d.problem;
  return out;
}

// A session folder written by hand.
class Session {
 public:
  explicit Session(const std::string& dir) : m_dir(dir) {
    for (int i = 0; i < 16; ++i) std::filesystem::create_directories(m_dir + "/" + "0123456789abcdef"[i]);
  }
  // A new interval file of a tone, frames long; its ChannelGuid.
  std::string Tone(int rate, double hz, int frames) {
    const std::string guid = NextGuid();
    codec::VorbisStreamEncoder encoder(rate, 1, 64, 1);
    const std::vector<float> tone = ac::Sine(frames, rate, hz);
    const float* planes[1] = {tone.data()};
    encoder.Encode(planes, frames);
    encoder.Finish();
    ac::WriteFile(Path(guid), encoder.Output(), static_cast<size_t>(encoder.OutputAvailable()));
    return guid;
  }
  // A new interval file holding these bytes; its ChannelGuid.
  std::string File(const std::vector<unsigned char>& bytes) {
    const std::string guid = NextGuid();
    ac::WriteFile(Path(guid), bytes.data(), bytes.size());
    return guid;
  }
  std::string NextGuid() {
    char hex[33];
    std::snprintf(hex, sizeof hex, "%02x%030d", 0x10 * (m_next % 16) + 0xa, m_next);
    ++m_next;
    return hex;
  }
  std::string Path(const std::string& guid) const { return m_dir + "/" + guid.substr(0, 1) + "/" + guid + ".OGG"; }
  void Log(const std::string& text) const { std::ofstream(m_dir + "/clipsort.log", std::ios::binary) << text; }
  const std::string& Dir() const { return m_dir; }

 private:
  std::string m_dir;
  int m_next = 0;
};

}  // namespace exporttest
