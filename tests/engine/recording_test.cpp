// The engine's hold on a recorded session's files: work directory, clip log
// and the continuous recordings of the mix fed through the run entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "codec/audiocheck.h"
#include "engine/intervalclient.h"
#include "engine/wavfilewriter.h"

namespace ac = audiocheck;

namespace {

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(EngineRecording, WorkDirGetsOneSeparatorAndSixteenSubdirectories) {
  ac::ScratchDir scratch;
  struct Case {
    std::string given, kept;
  } cases[] = {
      {scratch.File("plain"), scratch.File("plain") + "/"},
      {scratch.File("slashed") + "/", scratch.File("slashed") + "/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    if (!c.given.empty()) ::mkdir(c.kept.c_str(), 0755);
    engine::IntervalClient client;
    client.SetWorkDir(c.given.c_str());
    EXPECT_EQ(client.m_workDir, c.kept);
    if (c.kept.empty()) continue;
    for (const char* sub : {"0", "9", "a", "f"}) EXPECT_TRUE(IsDir(c.kept + sub)) << c.kept << sub;
    EXPECT_FALSE(IsDir(c.kept + "g"));
    client.SetWorkDir(c.given.c_str());  // existing subdirectories are fine
    EXPECT_EQ(client.m_workDir, c.kept);
  }
}

TEST(EngineRecording, ClipLogNamesAndLines) {
  ac::ScratchDir scratch;
  const std::string session = scratch.File("session");
  ::mkdir(session.c_str(), 0755);
  const std::string elsewhere = scratch.File("elsewhere.log");
  {
    engine::IntervalClient client;
    client.WriteLog("dropped %d\n", 1);  // no log open: nothing, no crash
    client.SetWorkDir(session.c_str());
    client.SetLogFile("clipsort.log");
    client.WriteLog("interval %d %.2f %d\n", 1, 120.0, 32);
    client.SetLogFile(elsewhere.c_str());  // a path of its own
    client.WriteLog("%s", "local x 0\n");
    client.SetLogFile("");
    client.WriteLog("lost\n");
    client.SetLogFile("clipsort.log");  // appends
    client.WriteLog("user a \"b\" 0 \"c\"\n");
  }  // destruction closes the open log with "end"
  EXPECT_EQ(Slurp(session + "/clipsort.log"), "interval 1 120.00 32\nuser a \"b\" 0 \"c\"\nend\n");
  EXPECT_EQ(Slurp(elsewhere), "local x 0\n");
}

// Runs in the ThreadSanitizer build: both threads write the log.
TEST(EngineRecording, ClipLogLinesStayWholeAcrossThreads) {
  ac::ScratchDir scratch;
  const std::string path = scratch.File("clip.log");
  engine::IntervalClient client;
  client.SetLogFile(path.c_str());
  auto writer = [&](const char* who) {
    for (int i = 0; i < 500; ++i) client.WriteLog("%s %d of a line long enough to tear\n", who, i);
  };
  std::thread audio(writer, "audio");
  writer("gui");
  audio.join();
  client.SetLogFile(nullptr);
  std::istringstream lines(Slurp(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(line.rfind("audio ", 0) == 0 || line.rfind("gui ", 0) == 0) << line;
    EXPECT_NE(line.find(" of a line long enough to tear"), std::string::npos) << line;
  }
  EXPECT_EQ(count, 1000);
}

TEST(EngineRecording, MixBlocksReachTheOggAndWavRecordingsThroughRun) {
  ac::ScratchDir scratch;
  const std::string ogg = scratch.File("output.ogg"), wav = scratch.File("output.wav");
  const int rate = 44100, block = 441, blocks = 200;  // two seconds
  const std::vector<float> left = ac::Sine(block * blocks, rate, 440), right = ac::Sine(block * blocks, rate, 660);
  {
    engine::IntervalClient client;
    EXPECT_FALSE(client.IsRecordingOutput());
    client.SetOggOutput(std::fopen(ogg.c_str(), "ab"), rate, 2, 128);
    client.m_outputWav = new engine::WavFileWriter(wav, 24, 2, rate, false);
    EXPECT_TRUE(client.IsRecordingOutput());
    for (int b = 0; b < blocks; ++b) {
      ASSERT_EQ(client.m_outputQueue.AddBlock(left.data() + b * block, block, right.data() + b * block), 1);
      if (b % 40 == 39) client.Run();  // the run entry drains what waits
    }
    client.Run();
    client.SetOggOutput(nullptr, 0, 0, 0);
    EXPECT_TRUE(client.IsRecordingOutput());  // the WAV still runs
  }  // destruction finalises the WAV
  std::string log;
  const ac::Wav decoded = ac::OggdecToWav(ogg, &log);
  ASSERT_TRUE(decoded.ok) << log;
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.rate, rate);
  EXPECT_EQ(decoded.samples[0].size(), static_cast<size_t>(block * blocks));
  EXPECT_EQ(ac::DominantFrequency(decoded.samples[0], rate), 440);
  EXPECT_EQ(ac::DominantFrequency(decoded.samples[1], rate), 660);
  const ac::Wav pcm = ac::ParseWav(ac::ReadFile(wav));
  ASSERT_TRUE(pcm.ok);
  EXPECT_EQ(pcm.bits, 24);
  ASSERT_EQ(pcm.samples[1].size(), static_cast<size_t>(block * blocks));
  EXPECT_NEAR(pcm.samples[1][1234], right[1234], 1e-5);
}

TEST(EngineRecording, OggStartedAndStoppedWithoutAudioIsACompleteEmptyStream) {
  ac::ScratchDir scratch;
  const std::string ogg = scratch.File("output.ogg");
  {
    engine::IntervalClient client;
    client.SetOggOutput(std::fopen(ogg.c_str(), "ab"), 48000, 2, 128);
    EXPECT_TRUE(client.IsRecordingOutput());
    client.Run();
    client.SetOggOutput(nullptr, 0, 0, 0);
    EXPECT_FALSE(client.IsRecordingOutput());
  }
  const ac::CommandResult probe =
      ac::Run("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of default=nw=1 '" + ogg + "'");
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_NE(probe.output.find("codec_name=vorbis"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("channels=2"), std::string::npos) << probe.output;
}

TEST(EngineRecording, TheRunEntryPutsLoggedLinesIntoTheFile) {
  ac::ScratchDir scratch;
  const std::string path = scratch.File("clip.log");
  engine::IntervalClient client;
  client.SetLogFile(path.c_str());
  client.WriteLog("interval %d %.2f %d\n", 7, 240.0, 4);
  client.Run();
  // Still open: what an abnormal end right now would leave behind.
  EXPECT_EQ(Slurp(path), "interval 7 240.00 4\n");
}
