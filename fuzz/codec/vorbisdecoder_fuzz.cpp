// Arbitrary bytes, fed the way the mixer feeds interval files: in pieces whose
// sizes come from the input itself, with the decoded samples taken from the
// front now and then, as a reader would.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/vorbisdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the piece size (1..256), so both tiny pieces and
  // the engine's 128-byte reads are exercised.
  const int piece = data[0] + 1;
  data += 1;
  size -= 1;
  codec::VorbisStreamDecoder decoder;
  size_t pos = 0;
  while (pos < size) {
    const int n = static_cast<int>(size - pos < static_cast<size_t>(piece) ? size - pos : piece);
    char* room = decoder.FeedBuffer(n);
    if (!room) break;
    std::memcpy(room, data + pos, static_cast<size_t>(n));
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
