#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "engine/wavfilewriter.h"

using engine::WavFileWriter;
namespace ac = audiocheck;

namespace {

unsigned Le32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<unsigned>(b[at + 3]) << 24;
}

void WriteStereo(const std::string& path, bool append, const std::vector<float>& l, const std::vector<float>& r) {
  WavFileWriter w(path, 24, 2, 44100, append);
  ASSERT_TRUE(w.IsOpen());
  // In device-sized blocks, as the recording queue delivers them.
  for (size_t at = 0; at < l.size(); at += 1000) {
    const float* ch[2] = {l.data() + at, r.data() + at};
    w.WriteFrames(ch, static_cast<int>(std::min<size_t>(1000, l.size() - at)));
  }
}

std::string PythonWaveParams(const std::string& path) {
  return ac::Run("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                 "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\" " + path)
      .output;
}

}  // namespace

TEST(WavFileWriter, OneSecondOfStereo24BitReadsBackInPythonAndSox) {
  ac::ScratchDir dir;
  const std::string path = dir.File("output.wav");
  WriteStereo(path, false, ac::Sine(44100, 44100, 440), ac::Sine(44100, 44100, 660));

  const std::vector<unsigned char> bytes = ac::ReadFile(path);
  ASSERT_EQ(bytes.size(), 264644u);
  // The RIFF size covers everything after its own eight bytes, so a reader
  // that honours it gets the whole data chunk.
  EXPECT_EQ(Le32(bytes, 4), 264644u - 8);
  EXPECT_EQ(Le32(bytes, 40), 264600u);
  EXPECT_EQ(PythonWaveParams(path), "2 3 44100 44100\n");

  const ac::CommandResult r = ac::Run("sox " + path + " -t raw -e signed -b 16 " + dir.File("out.raw"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto channels = ac::ParseRaw16(ac::ReadFile(dir.File("out.raw")), 2);
  ASSERT_EQ(channels[0].size(), 44100u);
  EXPECT_EQ(ac::DominantFrequency(channels[0], 44100), 440);
  EXPECT_EQ(ac::DominantFrequency(channels[1], 44100), 660);
}

TEST(WavFileWriter, AppendingContinuesTheFileUnderOneHeader) {
  ac::ScratchDir dir;
  const std::string path = dir.File("output.wav");
  const std::vector<float> a = ac::Sine(22050, 44100, 440), b = ac::Sine(22050, 44100, 660);
  WriteStereo(path, true, a, a);  // nothing to append to yet: created
  WriteStereo(path, true, b, b);
  EXPECT_EQ(PythonWaveParams(path), "2 3 44100 44100\n");
  const ac::Wav wav = ac::ParseWav(ac::ReadFile(path));
  ASSERT_TRUE(wav.ok);
  const std::vector<float> firstHalf(wav.samples[0].begin(), wav.samples[0].begin() + 22050);
  const std::vector<float> secondHalf(wav.samples[0].begin() + 22050, wav.samples[0].end());
  EXPECT_EQ(ac::DominantFrequency(firstHalf, 44100), 440);
  EXPECT_EQ(ac::DominantFrequency(secondHalf, 44100), 660);

  // A stub shorter than a header is padded to one before the samples.
  const std::string stub = dir.File("stub.wav");
  ASSERT_TRUE(ac::WriteFile(stub, "RIFF", 4));
  WriteStereo(stub, true, a, a);
  EXPECT_EQ(ac::ReadFile(stub).size(), 44u + 22050 * 6);
  EXPECT_EQ(PythonWaveParams(stub), "2 3 44100 22050\n");
}

TEST(WavFileWriter, SamplesAreScaledAndLimitedPerBitDepth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x;
    int v24, v16;
  };
  const Case cases[] = {{1.0f, 8388607, 32767},   {-1.0f, -8388608, -32768}, {1.5f, 8388607, 32767},
                        {-7.0f, -8388608, -32768}, {0.0f, 0, 0},              {0.5f, 4194304, 16384},
                        {-0.5f, -4194304, -16384}, {-1e-9f, 0, 0},            {nan, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine::WavSample24(c.x), c.v24) << c.x;
    EXPECT_EQ(engine::WavSample16(c.x), c.v16) << c.x;
  }

  // And as the bytes of a file: little-endian, 3 or 2 bytes, mono header.
  ac::ScratchDir dir;
  const float samples[] = {1.0f, -1.0f};
  const float* ch[1] = {samples};
  for (int bits : {24, 16}) {
    const std::string path = dir.File("b" + std::to_string(bits) + ".wav");
    { WavFileWriter(path, bits, 1, 8000, false).WriteFrames(ch, 2); }
    const std::vector<unsigned char> f = ac::ReadFile(path);
    const std::vector<unsigned char> data(f.begin() + 44, f.end());
    const std::vector<unsigned char> expected =
        bits == 24 ? std::vector<unsigned char>{0xff, 0xff, 0x7f, 0x00, 0x00, 0x80}
                   : std::vector<unsigned char>{0xff, 0x7f, 0x00, 0x80};
    EXPECT_EQ(data, expected);
    EXPECT_EQ(PythonWaveParams(path), "1 " + std::to_string(bits / 8) + " 8000 2\n");
  }
}

TEST(WavFileWriter, FileThatCannotBeCreatedWritesNothing) {
  ac::ScratchDir dir;
  const float s = 0.5f;
  const float* ch[1] = {&s};
  for (bool append : {false, true}) {
    WavFileWriter w(dir.File("missing/output.wav"), 24, 2, 44100, append);
    EXPECT_FALSE(w.IsOpen());
    w.WriteFrames(ch, 1);
  }
}
