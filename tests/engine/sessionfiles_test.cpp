#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "engine/cliplogstage.h"
#include "engine/intervalclient.h"
#include "engine/oggrecording.h"
#include "engine/sampleblockqueue.h"
#include "engine/sessionfiles.h"
#include "engine/wavfilewriter.h"
#include "net/messages.h"
#include "support/smalldisk.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;

namespace {
unsigned Code(const char (&s)[5]) {
  return static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[1]) << 8 |
         static_cast<unsigned char>(s[2]) << 16 | static_cast<unsigned>(static_cast<unsigned char>(s[3])) << 24;
}
const net::ChannelGuid kGuid = {{0xa0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76,
                                  0x54, 0x10}};
}  // namespace

TEST(SessionFiles, FormatExtensionOfFourCharacterCodes) {
  struct Case {
    const char code[5];
    const char* extension;
  };
  const Case cases[] = {{"OGGv", "OGG"}, {"WAV ", "WAV"}, {"ab v", "ab"}, {"a b.", "a b"}, {"A-_9", "A-_"},
                        {" abc", ""},    {"a$bc", ""},    {"abc\x01", ""}, {"ab\xe9x", ""}};
  for (const Case& c : cases) EXPECT_EQ(engine::FormatExtension(Code(c.code)), c.extension) << c.code;
  EXPECT_EQ(engine::FormatExtension(net::kFormatOggVorbis), "OGG");
  EXPECT_EQ(engine::FormatExtension(0), "");
}

TEST(SessionFiles, IntervalFileGoesToTheSubdirectoryOfItsFirstHexDigit) {
  EXPECT_EQ(engine::IntervalFilePath("/rec/s1/", kGuid, "OGG"), "/rec/s1/a/a00123456789abcdeffedcba98765410.OGG");
  EXPECT_EQ(engine::IntervalFilePath("", kGuid, "wav"), "a/a00123456789abcdeffedcba98765410.wav");
}

TEST(SessionFiles, WorkDirGetsOneSeparatorAndSixteenSubdirectories) {
  ac::ScratchDir scratch;
  const std::string bare = scratch.File("session");
  fs::create_directory(bare);
  EXPECT_EQ(engine::PrepareWorkDir(bare), bare + "/");
  std::set<std::string> made;
  for (const auto& e : fs::directory_iterator(bare))
    if (e.is_directory()) made.insert(e.path().filename().string());
  EXPECT_EQ(made, (std::set<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d",
                                         "e", "f"}));
  // Again, with the separator already there: none added, existing ones fine.
  EXPECT_EQ(engine::PrepareWorkDir(bare + "/"), bare + "/");
  EXPECT_EQ(engine::PrepareWorkDir(""), "");
  // The path of an interval file leads into one of them.
  EXPECT_TRUE(fs::is_directory(fs::path(engine::IntervalFilePath(bare + "/", kGuid, "OGG")).parent_path()));
}

TEST(SessionFiles, ClipLogLinesKeepNamesAsTheyAre) {
  ac::ScratchDir scratch;
  const std::string path = scratch.File("clipsort.log");
  {
    engine::IntervalClient client;
    client.SetLogFile(path.c_str());
    client.WriteLog(engine::kClipLogIntervalFormat, 1, 120.0, 16);
    client.WriteLog(engine::kClipLogUserFormat, kGuid.ToText().c_str(), "bob \"the\" %s", 3, "gtr%n");
    client.WriteLog(engine::kClipLogLocalFormat, kGuid.ToText().c_str(), 0);
  }
  const std::vector<unsigned char> bytes = ac::ReadFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "interval 1 120.00 16\n"
            "user a00123456789abcdeffedcba98765410 \"bob \"the\" %s\" 3 \"gtr%n\"\n"
            "local a00123456789abcdeffedcba98765410 0\n"
            "end\n");
}

namespace {
std::string Formatted(const char* format, ...) {
  std::string line;
  va_list args;
  va_start(args, format);
  engine::AppendClipLogLine(line, format, args);
  va_end(args);
  return line;
}
void AddFormatted(engine::ClipLogStage& stage, const char* format, ...) {
  va_list args;
  va_start(args, format);
  stage.AddFormatted(format, args);
  va_end(args);
}
}  // namespace

// What the audio thread hands over as numbers and names becomes, on the run
// entry, exactly the line that formatting it where it happened made.
TEST(ClipLogStage, GivesTheLinesAsFormattedThere) {
  const std::string longName(3000, 'x');
  const struct {
    std::string user, channel;
  } names[] = {{"bob", "gtr"}, {"bob \"the\" %s", "gtr%n"}, {"tab\there", "cr\rlf\n"}, {longName, longName + "\x7f"}};
  engine::ClipLogStage stage;
  std::string expected;
  stage.AddInterval(7, 95, 16);
  expected += Formatted(engine::kClipLogIntervalFormat, 7, 95.0, 16);
  for (const auto& n : names) {
    stage.AddPlaying(kGuid, n.user, 31, n.channel);
    expected += Formatted(engine::kClipLogUserFormat, kGuid.ToText().c_str(), n.user.c_str(), 31, n.channel.c_str());
    AddFormatted(stage, engine::kClipLogLocalFormat, kGuid.ToText().c_str(), 2);
    expected += Formatted(engine::kClipLogLocalFormat, kGuid.ToText().c_str(), 2);
  }
  std::string text = "before\n";
  stage.AppendText(text);
  EXPECT_EQ(text, "before\n" + expected);
  EXPECT_NE(expected.find("user a00123456789abcdeffedcba98765410 \"tab?here\" 31 \"cr?lf?\"\n"), std::string::npos);
}

TEST(OggRecording, StartedAndStoppedWithoutAudioLeavesACompleteEmptyStream) {
  ac::ScratchDir dir;
  const std::string path = dir.File("output.ogg");
  {
    engine::OggRecording rec;
    rec.SetOutput(engine::OwnedFile(std::fopen(path.c_str(), "ab")), 44100, 2, 128, 700);
    EXPECT_TRUE(rec.IsActive());
    rec.SetOutput(nullptr, 0, 0, 0, 0);
    EXPECT_FALSE(rec.IsActive());
  }
  const ac::CommandResult probe = ac::Run("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate "
                                          "-of default=noprint_wrappers=1 " + path);
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_EQ(probe.output, "codec_name=vorbis\nsample_rate=44100\nchannels=2\n");
  const ac::CommandResult info = ac::Run("ogginfo " + path);
  EXPECT_NE(info.output.find("Logical stream 1 ended"), std::string::npos) << info.output;

  // A second recording appended to the same file becomes a second logical stream.
  {
    engine::OggRecording rec;
    rec.SetOutput(engine::OwnedFile(std::fopen(path.c_str(), "ab")), 44100, 2, 128, 701);
  }  // destroyed while running: ended and written all the same
  const ac::CommandResult twice = ac::Run("ogginfo " + path);
  EXPECT_NE(twice.output.find("New logical stream (#2, serial: 000002bd)"), std::string::npos) << twice.output;
  EXPECT_NE(twice.output.find("Logical stream 2 ended"), std::string::npos) << twice.output;
}

// The run entry's first step: mixed blocks from the audio thread to both mixdowns.
TEST(OggRecording, DrainedMixBlocksReachBothRecordings) {
  for (int oggChannels : {2, 1}) {
    SCOPED_TRACE(std::to_string(oggChannels) + " channel OGG");
    ac::ScratchDir dir;
    engine::SampleBlockQueue queue;
    engine::OggRecording ogg;
    ogg.SetOutput(engine::OwnedFile(std::fopen(dir.File("output.ogg").c_str(), "ab")), 44100, oggChannels, 128, 1);
    auto wav = std::make_unique<engine::WavFileWriter>(dir.File("output.wav"), 24, 2, 44100, false);
    const std::vector<float> left = ac::Sine(44100, 44100, 440), right = ac::Sine(44100, 44100, 660);
    // Drained every 50 blocks, as the 50 ms run timer would, below the queue limit.
    for (int at = 0; at < 44100; at += 441) {
      ASSERT_EQ(queue.AddBlock(left.data() + at, 441, right.data() + at), 1);
      if (at % (441 * 50) == 0) engine::DrainOutputQueue(queue, ogg, wav.get());
    }
    engine::DrainOutputQueue(queue, ogg, wav.get());
    EXPECT_EQ(queue.Waiting(), 0);
    ogg.SetOutput(nullptr, 0, 0, 0, 0);
    wav.reset();

    std::string log;
    const ac::Wav decoded = ac::OggdecToWav(dir.File("output.ogg"), &log);
    const ac::Wav written = ac::ParseWav(ac::ReadFile(dir.File("output.wav")));
    for (const ac::Wav* wav : {&decoded, &written}) {
      SCOPED_TRACE(wav == &decoded ? "output.ogg" : "output.wav");
      const ac::Wav& w = *wav;
      ASSERT_TRUE(w.ok) << log;
      EXPECT_EQ(w.channels, wav == &decoded ? oggChannels : 2);
      EXPECT_EQ(w.rate, 44100);
      ASSERT_EQ(w.samples[0].size(), 44100u);
      EXPECT_EQ(ac::DominantFrequency(w.samples[0], 44100), 440);
      if (w.channels == 2) {
        EXPECT_EQ(ac::DominantFrequency(w.samples[1], 44100), 660);
      }
    }
  }
}

namespace {

// Feeds seconds of a 440 Hz tone to a recording on file path, in blocks of
// 50 ms as the run entry would, then stops it. Returns the error it kept,
// after checking the path that goes with it.
int RecordTone(const std::string& path, double seconds, int serial) {
  engine::OggRecording rec;
  rec.SetOutput(engine::OwnedFile(std::fopen(path.c_str(), "ab")), 48000, 1, 128, serial);
  const std::vector<float> tone = ac::Sine(2400, 48000, 440);  // whole periods: it loops seamlessly
  for (int at = 0; at < seconds * 48000; at += 2400) rec.WriteBlock(tone.data(), tone.data(), 2400);
  rec.SetOutput(nullptr, 0, 0, 0, 0);
  if (rec.Error() != 0 && rec.ErrorPath() != path) return -1;
  return rec.Error();
}

// ogginfo's verdict on a file: its warnings and errors, or "" when it has none.
std::string OggProblems(const std::string& path) {
  const ac::CommandResult info = ac::Run("ogginfo '" + path + "' 2>&1");
  std::string problems;
  std::istringstream lines(info.output);
  for (std::string line; std::getline(lines, line);)
    if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos) problems += line + "\n";
  return problems;
}

}  // namespace

// The disk fills during the recording of the mix: what is on disk stays a
// valid Ogg file whose streams all end, cut at a page, not inside one.
TEST(OggRecording, AFullDiskLeavesAFileOfWholeEndedStreams) {
  struct Case {
    const char* what;
    double firstSeconds;  // a stream recorded whole before the disk fills
    long spare;           // bytes left free before the failing stream begins (-1: all)
    int streams;          // whole streams left in the file
  } cases[] = {
      {"cut in its audio", 0, -1, 1},
      {"no room for the headers of a second stream", 1, 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ac::ScratchDir dir;
    const std::string disk = dir.File("disk"), out = dir.File("out");
    const int result = testsupport::RunOnSmallDisk(disk, 32 * 1024, out, [&] {
      const std::string path = disk + "/output.ogg";
      if (c.firstSeconds > 0 && RecordTone(path, c.firstSeconds, 1) != 0) return 2;
      if (c.spare >= 0) {
        struct statvfs fs {};
        if (::statvfs(disk.c_str(), &fs) != 0) return 1;
        const long room = static_cast<long>(fs.f_bavail * fs.f_bsize) - c.spare;
        const std::vector<char> filler(static_cast<size_t>(std::max(room, 0L)));
        if (!ac::WriteFile(disk + "/filler", filler.data(), filler.size())) return 1;
      }
      const int error = RecordTone(path, 20, 2);  // about 65 kB: does not fit
      ::unlink((disk + "/filler").c_str());
      return error == ENOSPC ? 0 : 3;
    });
    if (result == testsupport::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_EQ(result, 0);
    const std::string path = out + "/output.ogg";
    EXPECT_EQ(OggProblems(path), "");
    const ac::CommandResult probe = ac::Run("ffprobe -v error '" + path + "' 2>&1");
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.output, "");
    const ac::CommandResult info = ac::Run("ogginfo '" + path + "' 2>&1");
    for (int s = 1; s <= c.streams; ++s)
      EXPECT_NE(info.output.find("Logical stream " + std::to_string(s) + " ended"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("Logical stream " + std::to_string(c.streams + 1)), std::string::npos) << info.output;
    std::string log;
    const ac::Wav decoded = ac::OggdecToWav(path, &log);
    ASSERT_TRUE(decoded.ok) << log;
    EXPECT_GT(decoded.samples[0].size(), 48000u / 2);
    EXPECT_EQ(ac::DominantFrequency(decoded.samples[0], 48000), 440);
  }
}
