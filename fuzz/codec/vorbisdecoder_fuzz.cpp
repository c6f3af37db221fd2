// Arbitrary bytes, fed the way the mixer feeds interval files: in pieces whose
// sizes come from the input itself, with the decoded samples taken from the
// front now and then, as a reader would.
//
// The first byte's low seven bits choose the piece size (1..128). With its top
// bit set, every complete page found in the rest gets its checksum stamped
// anew first: otherwise nearly every mutation inside a page dies at the
// checksum and the Vorbis layers below never see damaged packets.
//
// The same bytes then go through decoders sharing a setup cache, as one
// remote channel's intervals do: one from the start and, interleaved with it,
// one from a point the last byte chooses (so header sets replace each other
// while the first is still decoding), then one more from the start once both
// are gone (handed their synthesis). Each must give bit for bit what a plain
// decoder gives for the same bytes; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <ogg/ogg.h>

#include "codec/vorbisdecoder.h"
#include "codec/vorbissetupcache.h"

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

// A decoder fed piece by piece, keeping every sample it hands out.
struct Reader {
  explicit Reader(std::shared_ptr<codec::VorbisSetupCache> cache)
      : decoder(cache ? std::make_unique<codec::VorbisStreamDecoder>(std::move(cache))
                      : std::make_unique<codec::VorbisStreamDecoder>()) {}

  // False when the bytes are all fed.
  bool Step(const std::vector<unsigned char>& bytes, int piece) {
    if (pos >= bytes.size()) return false;
    const int n = static_cast<int>(bytes.size() - pos < static_cast<size_t>(piece) ? bytes.size() - pos : piece);
    char* room = decoder->FeedBuffer(n);
    if (!room) {
      pos = bytes.size();
      return false;
    }
    std::memcpy(room, bytes.data() + pos, static_cast<size_t>(n));
    decoder->FeedCommit(n);
    pos += static_cast<size_t>(n);
    const int held = decoder->SampleCount();
    // Readers may look a little past the decoded data, into the slack.
    volatile float probe = held > 0 ? decoder->Samples()[held + 4095] : 0.0f;
    (void)probe;
    const int take = held / 2 + 1 < held ? held / 2 + 1 : held;
    out.insert(out.end(), decoder->Samples(), decoder->Samples() + take);
    decoder->ConsumeSamples(take);
    return true;
  }
  void Finish(const std::vector<unsigned char>& bytes, int piece) {
    while (Step(bytes, piece)) {
    }
    decoder->FeedCommit(0);
    out.insert(out.end(), decoder->Samples(), decoder->Samples() + decoder->SampleCount());
  }

  std::unique_ptr<codec::VorbisStreamDecoder> decoder;
  size_t pos = 0;
  std::vector<float> out;
};

void ExpectSame(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int piece = (data[0] & 0x7f) + 1;
  std::vector<unsigned char> bytes(data + 1, data + size);
  if (data[0] & 0x80) StampChecksums(bytes);
  const size_t split = bytes.empty() ? 0 : bytes.size() * bytes.back() / 256;
  const std::vector<unsigned char> tail(bytes.begin() + static_cast<long>(split), bytes.end());

  Reader plain(nullptr), plainTail(nullptr);
  plain.Finish(bytes, piece);
  plainTail.Finish(tail, piece);

  auto cache = std::make_shared<codec::VorbisSetupCache>();
  {
    Reader first(cache), second(cache);
    bool more = true;
    while (more) {
      more = first.Step(bytes, piece);
      more = second.Step(tail, piece) || more;
    }
    first.Finish(bytes, piece);
    second.Finish(tail, piece);
    ExpectSame(first.out, plain.out);
    ExpectSame(second.out, plainTail.out);
  }
  Reader again(cache);
  again.Finish(bytes, piece);
  ExpectSame(again.out, plain.out);
  return 0;
}
