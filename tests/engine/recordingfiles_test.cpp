// The recordings' files read back in this process, so that they are checked
// on every system (the other tests here read them with Debian's tools).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "codec/oggstreams.h"
#include "engine/oggrecording.h"
#include "engine/ownedfile.h"
#include "engine/wavfilewriter.h"
#include "platform/rawfile.h"

namespace ac = audiocheck;

namespace {

void Write(engine::WavFileWriter& w, const std::vector<float>& samples) {
  for (size_t at = 0; at < samples.size(); at += 1000) {
    const float* ch[2] = {samples.data() + at, samples.data() + at};
    w.WriteFrames(ch, static_cast<int>(std::min<size_t>(1000, samples.size() - at)));
  }
}

unsigned Le32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<unsigned>(b[at + 3]) << 24;
}

}  // namespace

// The header is rewritten in place while the samples go on at the end, and
// a second writer continues the file under the same header.
TEST(RecordingFiles, AWavContinuedByASecondWriterIsOneFile) {
  ac::ScratchDir dir;
  const std::string path = dir.File("output.wav");
  {
    engine::WavFileWriter w(path, 16, 2, 44100, true);
    ASSERT_TRUE(w.IsOpen());
    Write(w, ac::Sine(22050, 44100, 440));
  }
  {
    engine::WavFileWriter w(path, 16, 2, 44100, true);
    Write(w, ac::Sine(22050, 44100, 660));
  }
  const std::vector<unsigned char> bytes = ac::ReadFile(path);
  ASSERT_EQ(bytes.size(), 44u + 44100 * 4);
  EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
  const ac::Wav wav = ac::ParseWav(bytes);
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 44100);
  ASSERT_EQ(wav.samples[0].size(), 44100u);
  const std::vector<float> first(wav.samples[0].begin(), wav.samples[0].begin() + 22050);
  const std::vector<float> second(wav.samples[1].begin() + 22050, wav.samples[1].end());
  EXPECT_EQ(ac::DominantFrequency(first, 44100), 440);
  EXPECT_EQ(ac::DominantFrequency(second, 44100), 660);
}

// The mix's Ogg recording on a stream its caller opened for appending
// decodes to what went in, with its last page marked as the end.
TEST(RecordingFiles, TheOggRecordingDecodesToTheMix) {
  ac::ScratchDir dir;
  const std::string path = dir.File("output.ogg");
  const std::vector<float> left = ac::Sine(48000, 48000, 440), right = ac::Sine(48000, 48000, 880);
  {
    engine::OggRecording recording;
    recording.SetOutput(engine::OwnedFile(platform::OpenCFile(path, "ab")), 48000, 2, 128, 7);
    ASSERT_TRUE(recording.IsActive());
    for (size_t at = 0; at < left.size(); at += 256)
      recording.WriteBlock(left.data() + at, right.data() + at, static_cast<int>(std::min<size_t>(256, left.size() - at)));
    EXPECT_EQ(recording.Error(), 0);
  }
  const std::vector<unsigned char> bytes = ac::ReadFile(path);
  ASSERT_GT(bytes.size(), 1000u);
  codec::VorbisStreamDecoder decoder;
  const std::vector<float> interleaved = oggstreams::DecodeInPieces(bytes, 4096, decoder);
  ASSERT_EQ(decoder.Channels(), 2);
  EXPECT_EQ(decoder.Rate(), 48000);
  std::vector<float> l, r;
  for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
    l.push_back(interleaved[i]);
    r.push_back(interleaved[i + 1]);
  }
  EXPECT_NEAR(static_cast<double>(l.size()), 48000.0, 1024.0);
  EXPECT_EQ(ac::DominantFrequency(l, 48000), 440);
  EXPECT_EQ(ac::DominantFrequency(r, 48000), 880);
  float loudest = 0;
  for (float v : interleaved) loudest = std::max(loudest, std::fabs(v));
  EXPECT_GT(loudest, 0.4f);
  EXPECT_LT(loudest, 0.7f) << "the tones went in at 0.5";
  int serial = 0;
  const std::vector<oggstreams::Packet> packets = oggstreams::Packets(bytes, &serial);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(serial, 7);
  EXPECT_NE(packets.back().eos, 0);
}
