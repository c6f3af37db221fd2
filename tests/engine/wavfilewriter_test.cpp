#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "engine/wavfilewriter.h"
#include "support/smalldisk.h"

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

// The conversion's rules are the device conversion's, tested with it; here
// that the file gets them: little-endian, 3 or 2 bytes, clipped, NaN silent.
TEST(WavFileWriter, SamplesAreScaledAndLimitedPerBitDepth) {
  ac::ScratchDir dir;
  const float samples[] = {1.0f, -1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
  const float* ch[1] = {samples};
  for (int bits : {24, 16}) {
    const std::string path = dir.File("b" + std::to_string(bits) + ".wav");
    { WavFileWriter(path, bits, 1, 8000, false).WriteFrames(ch, 5); }
    const std::vector<unsigned char> f = ac::ReadFile(path);
    const std::vector<unsigned char> data(f.begin() + 44, f.end());
    const std::vector<unsigned char> expected =
        bits == 24 ? std::vector<unsigned char>{0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0, 0, 0, 0x00, 0x00, 0x40}
                   : std::vector<unsigned char>{0xff, 0x7f, 0x00, 0x80, 0xff, 0x7f, 0, 0, 0x00, 0x40};
    EXPECT_EQ(data, expected);
    EXPECT_EQ(PythonWaveParams(path), "1 " + std::to_string(bits / 8) + " 8000 5\n");
  }
}

TEST(WavFileWriter, FileThatCannotBeCreatedWritesNothing) {
  ac::ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.File("taken.wav").c_str(), 0755), 0);
  const float s = 0.5f;
  const float* ch[2] = {&s, &s};
  // In a folder that is not there, and where a folder has the name.
  for (const char* name : {"missing/output.wav", "taken.wav"}) {
    for (bool append : {false, true}) {
      SCOPED_TRACE(std::string(name) + (append ? ", appending" : ""));
      {
        WavFileWriter w(dir.File(name), 24, 2, 44100, append);
        EXPECT_FALSE(w.IsOpen());
        w.WriteFrames(ch, 1);
        w.Finish();
      }
      // Nothing came into being: no file, no folder, no next file of a
      // series, and the folder in the way is as empty as it was.
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path())) left.push_back(e.path().string());
      EXPECT_EQ(left, std::vector<std::string>{dir.File("taken.wav")});
    }
  }
}

namespace {

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::vector<unsigned char> ReadAt(const std::string& path, uint64_t offset, size_t n) {
  std::vector<unsigned char> bytes(n);
  const int fd = ::open(path.c_str(), O_RDONLY);
  const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), n, static_cast<off_t>(offset));
  if (fd >= 0) ::close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

// What sox makes of a file's header: its sample count per channel, or -1.
long SoxSamples(const std::string& path) {
  const ac::CommandResult r = ac::Run("sox --i -s '" + path + "' 2>&1");
  return r.exitCode == 0 ? std::stol(r.output) : -1;
}

// The first `frames` frames of a 24-bit stereo data chunk, left channel, as integers.
std::vector<int> Left24(const std::vector<unsigned char>& data) {
  std::vector<int> left;
  for (size_t at = 0; at + 6 <= data.size(); at += 6)
    left.push_back(static_cast<int>(static_cast<unsigned>(data[at] | data[at + 1] << 8 | data[at + 2] << 16) << 8) >> 8);
  return left;
}

// A ramp the file keeps exactly: frame i is i (left) and -i (right) in 24 bits.
void WriteRamp(WavFileWriter& w, int from, int frames) {
  std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    l[static_cast<size_t>(i)] = static_cast<float>(from + i) / 8388607.0f;
    r[static_cast<size_t>(i)] = -l[static_cast<size_t>(i)];
  }
  const float* ch[2] = {l.data(), r.data()};
  w.WriteFrames(ch, frames);
}

}  // namespace

// A sparse output.wav a few hundred frames short of 4 GiB stands for hours of
// recording: the writer continues it, closes it below 4 GiB with sizes that
// are right, and goes on in output_2.wav.
TEST(WavFileWriter, PastFourGibTheRecordingGoesOnInANumberedFile) {
  ac::ScratchDir dir;
  const std::string first = dir.File("output.wav"), second = dir.File("output_2.wav");
  const uint64_t existing = (0xFFFFFFFFull - 44) / 6 * 6 - 6 * 500;
  {
    const std::vector<unsigned char> zeros(44);
    ASSERT_TRUE(ac::WriteFile(first, zeros.data(), zeros.size()));
    ASSERT_EQ(::truncate(first.c_str(), static_cast<off_t>(44 + existing)), 0);
    WavFileWriter w(first, 24, 2, 48000, true);
    ASSERT_TRUE(w.IsOpen());
    for (int at = 0; at < 3000; at += 250) WriteRamp(w, at, 250);
  }
  const uint64_t size1 = FileSize(first), size2 = FileSize(second);
  ASSERT_GT(size1, 44 + existing) << "the first file took what fitted";
  EXPECT_LE(size1, 0xFFFFFFFFull);
  const std::vector<unsigned char> h1 = ReadAt(first, 0, 44), h2 = ReadAt(second, 0, 44);
  ASSERT_EQ(h1.size(), 44u);
  ASSERT_EQ(h2.size(), 44u);
  EXPECT_EQ(Le32(h1, 4), size1 - 8);
  EXPECT_EQ(Le32(h1, 40), size1 - 44);
  EXPECT_EQ((size1 - 44) % 6, 0u);
  EXPECT_EQ(Le32(h2, 4), size2 - 8);
  EXPECT_EQ(Le32(h2, 40), size2 - 44);
  EXPECT_EQ(SoxSamples(first), static_cast<long>((size1 - 44) / 6));
  const long inFirst = static_cast<long>((size1 - 44 - existing) / 6);
  EXPECT_EQ(SoxSamples(second), 3000 - inFirst);

  // Not a frame lost or repeated at the seam.
  const std::vector<int> tail = Left24(ReadAt(first, 44 + existing, static_cast<size_t>(inFirst) * 6));
  const std::vector<int> rest = Left24(ReadAt(second, 44, (3000 - static_cast<size_t>(inFirst)) * 6));
  ASSERT_EQ(tail.size() + rest.size(), 3000u);
  for (size_t i = 0; i < tail.size(); ++i) ASSERT_EQ(tail[i], static_cast<int>(i)) << i;
  for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], static_cast<int>(tail.size() + i)) << i;
}

// What a crash leaves: the writer's process killed in the middle of a
// recording, with no chance to finish the header.
TEST(WavFileWriter, AKilledRecordingStillOpensWithAllButItsLastTwoSeconds) {
  ac::ScratchDir dir;
  const std::string path = dir.File("output.wav");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    WavFileWriter w(path, 24, 2, 48000, false);
    for (int at = 0; at < 5 * 48000; at += 2400) WriteRamp(w, at, 2400);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const long samples = SoxSamples(path);
  EXPECT_GE(samples, 3 * 48000);
  EXPECT_LE(samples, 5 * 48000);
  const ac::Wav wav = ac::ParseWav(ac::ReadFile(path));
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.rate, 48000);
}

// The disk fills while the mix is recorded: what reached the disk stays one
// valid file whose header says exactly that much, in whole frames.
TEST(WavFileWriter, AFullDiskLeavesAFileCoveringWhatReachedIt) {
  ac::ScratchDir dir;
  const std::string disk = dir.File("disk"), out = dir.File("out");
  const int result = testsupport::RunOnSmallDisk(disk, 256 * 1024, out, [&] {
    WavFileWriter w(disk + "/output.wav", 24, 2, 48000, false);
    if (!w.IsOpen()) return 1;
    for (int at = 0; at < 3 * 48000; at += 1000) WriteRamp(w, at, 1000);
    // Kept for the owner to report; the writer is done with the file.
    if (w.Error() != ENOSPC || w.ErrorPath() != disk + "/output.wav") return 2;
    return w.IsOpen() ? 3 : 0;
  });
  if (result == testsupport::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(result, 0);
  const std::string path = out + "/output.wav";
  const uint64_t size = FileSize(path);
  ASSERT_GT(size, 44u);
  const std::vector<unsigned char> bytes = ac::ReadFile(path);
  EXPECT_EQ(Le32(bytes, 4), size - 8);
  EXPECT_EQ(Le32(bytes, 40), size - 44);
  EXPECT_EQ((size - 44) % 6, 0u);
  const long samples = SoxSamples(path);
  EXPECT_EQ(samples, static_cast<long>((size - 44) / 6));
  const std::vector<int> left = Left24(std::vector<unsigned char>(bytes.begin() + 44, bytes.end()));
  for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], static_cast<int>(i)) << i;
}
