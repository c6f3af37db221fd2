#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "engine/intervalclient.h"
#include "engine/sampleblockqueue.h"
#include "engine/sessionfiles.h"
#include "engine/wavfilewriter.h"
#include "net/messages.h"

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

TEST(OggRecording, StartedAndStoppedWithoutAudioLeavesACompleteEmptyStream) {
  ac::ScratchDir dir;
  const std::string path = dir.File("output.ogg");
  {
    engine::OggRecording rec;
    rec.SetOutput(std::fopen(path.c_str(), "ab"), 44100, 2, 128, 700);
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
    rec.SetOutput(std::fopen(path.c_str(), "ab"), 44100, 2, 128, 701);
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
    ogg.SetOutput(std::fopen(dir.File("output.ogg").c_str(), "ab"), 44100, oggChannels, 128, 1);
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
