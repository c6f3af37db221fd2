// Arbitrary bytes, fed the way the mixer feeds interval files: in pieces whose
// sizes come from the input itself, with the decoded samples taken from the
// front now and then, as a reader would.
//
// The first byte's low seven bits choose the piece size (1..128). With its top
// bit set, every complete page found in the rest gets its checksum stamped
// anew first: otherwise nearly every mutation inside a page dies at the
// checksum and the Vorbis layers below never see damaged packets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <ogg/ogg.h>

#include "codec/vorbisdecoder.h"

namespace {

void StampChecksums(std::vector<unsigned char>& b) {
  size_t pos = 0;
  while (pos + 27 <= b.size()) {
    if (std::memcmp(&b[pos], "OggS", 4) != 0) {
      ++pos;
      continue;
    }
    const size_t segments = b[pos + 26];
    if (pos + 27 + segments > b.size()) return;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += b[pos + 27 + i];
    const size_t header = 27 + segments;
    if (pos + header + body > b.size()) return;
    ogg_page page;
    page.header = &b[pos];
    page.header_len = static_cast<long>(header);
    page.body = &b[pos + header];
    page.body_len = static_cast<long>(body);
    ogg_page_checksum_set(&page);
    pos += header + body;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int piece = (data[0] & 0x7f) + 1;
  std::vector<unsigned char> bytes(data + 1, data + size);
  if (data[0] & 0x80) StampChecksums(bytes);

  codec::VorbisStreamDecoder decoder;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const int n = static_cast<int>(bytes.size() - pos < static_cast<size_t>(piece) ? bytes.size() - pos : piece);
    char* room = decoder.FeedBuffer(n);
    if (!room) break;
    std::memcpy(room, bytes.data() + pos, static_cast<size_t>(n));
    decoder.FeedCommit(n);
    pos += static_cast<size_t>(n);
    // Readers may look a little past the decoded data, into the slack.
    volatile float probe = decoder.SampleCount() > 0 ? decoder.Samples()[decoder.SampleCount() + 4095] : 0.0f;
    (void)probe;
    decoder.ConsumeSamples(decoder.SampleCount() / 2 + 1);
  }
  decoder.FeedCommit(0);
  return 0;
}
