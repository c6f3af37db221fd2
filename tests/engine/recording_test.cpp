// The engine's hold on a recorded session's files: work directory, clip log
// and the continuous recordings of the mix fed through the run entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "codec/audiocheck.h"
#include "engine/intervalclient.h"
#include "engine/sessionfiles.h"
#include "engine/wavfilewriter.h"
#include "support/intervalclientpeer.h"
#include "support/smalldisk.h"

using engine::IntervalClientTestPeer;

namespace ac = audiocheck;

namespace {

// A path that does not exist counts as no directory, since stat fails on it.
bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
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
    // The work directory is made before the client gets it; the checks below are about its
    // subdirectories.
    if (!c.given.empty()) ::mkdir(c.kept.c_str(), 0755);
    engine::IntervalClient client;
    client.SetWorkDir(c.given.c_str());
    EXPECT_EQ(client.GetWorkDir(), c.kept);
    // An empty work directory stays empty and does not turn into "/". There is no directory of the
    // test's own to look into then.
    if (c.kept.empty()) continue;
    // The names are the hexadecimal digits. Both ends of 0 to 9 and of a to f stand for all
    // sixteen, and "g" is the first name past them.
    for (const char* sub : {"0", "9", "a", "f"}) EXPECT_TRUE(IsDir(c.kept + sub)) << c.kept << sub;
    EXPECT_FALSE(IsDir(c.kept + "g"));
    client.SetWorkDir(c.given.c_str());  // existing subdirectories are fine
    EXPECT_EQ(client.GetWorkDir(), c.kept);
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
    // A bare name lands in the work directory, so SetWorkDir has to come first. The path with
    // directories set further down is used as it is.
    client.SetLogFile("clipsort.log");
    client.WriteLog("interval %d %.2f %d\n", 1, 120.0, 32);
    client.SetLogFile(elsewhere.c_str());  // a path of its own
    client.WriteLog("%s", "local x 0\n");
    // An empty name closes the log as nullptr does, and the line after it goes nowhere.
    client.SetLogFile("");
    client.WriteLog("lost\n");
    client.SetLogFile("clipsort.log");  // appends
    client.WriteLog("user a \"b\" 0 \"c\"\n");
  }  // destruction closes the open log with "end"
  // Only destruction writes "end": the other file, left by a change of log, ends with its own last
  // line. The first line is still there because opening the name again did not empty the file.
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
  // The log is closed before it is read, so that no line is still waiting in a buffer. Closing it
  // this way adds no "end" line to the count.
  client.SetLogFile(nullptr);
  std::istringstream lines(Slurp(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // A line cut by the other thread would lack its proper start or its tail.
    EXPECT_TRUE(line.rfind("audio ", 0) == 0 || line.rfind("gui ", 0) == 0) << line;
    EXPECT_NE(line.find(" of a line long enough to tear"), std::string::npos) << line;
  }
  // Two lines run together could pass both checks above, but the count would then fall short of 2
  // * 500.
  EXPECT_EQ(count, 1000);
}

TEST(EngineRecording, MixBlocksReachTheOggAndWavRecordingsThroughRun) {
  ac::ScratchDir scratch;
  const std::string ogg = scratch.File("output.ogg"), wav = scratch.File("output.wav");
  const int rate = 44100, block = 441, blocks = 200;  // two seconds
  // The two sides carry different tones, so that swapped or merged channels show up in the decoded
  // files.
  const std::vector<float> left = ac::Sine(block * blocks, rate, 440), right = ac::Sine(block * blocks, rate, 660);
  {
    engine::IntervalClient client;
    EXPECT_FALSE(client.IsRecordingOutput());
    client.SetOggOutput(engine::OwnedFile(std::fopen(ogg.c_str(), "ab")), rate, 2, 128);
    client.SetOutputWav(std::make_unique<engine::WavFileWriter>(wav, 24, 2, rate, false));
    EXPECT_TRUE(client.IsRecordingOutput());
    for (int b = 0; b < blocks; ++b) {
      // Blocks go straight into the queue, past the audio entry, so neither a tempo nor a running
      // clock is needed. The 1 means that the block was accepted.
      ASSERT_EQ(IntervalClientTestPeer::OutputQueue(client).AddBlock(left.data() + b * block, block,
                                                                     right.data() + b * block),
                1);
      // Up to 40 blocks, 0.4 s of sound, wait between two calls, so one call has to write many
      // blocks and not just one.
      if (b % 40 == 39) client.Run();  // the run entry drains what waits
    }
    client.Run();
    // Passing no file ends the Ogg stream, which has to be complete before it is decoded. The two
    // recordings stop independently of each other.
    client.SetOggOutput(nullptr, 0, 0, 0);
    EXPECT_TRUE(client.IsRecordingOutput());  // the WAV still runs
  }  // destruction finalises the WAV
  std::string log;
  const ac::Wav decoded = ac::OggdecToWav(ogg, &log);
  ASSERT_TRUE(decoded.ok) << log;
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.rate, rate);
  // The length must be exact although Vorbis codes in blocks: the end of the stream has to state
  // 88200 frames for the decoder to cut the surplus.
  EXPECT_EQ(decoded.samples[0].size(), static_cast<size_t>(block * blocks));
  EXPECT_EQ(ac::DominantFrequency(decoded.samples[0], rate), 440);
  EXPECT_EQ(ac::DominantFrequency(decoded.samples[1], rate), 660);
  const ac::Wav pcm = ac::ParseWav(ac::ReadFile(wav));
  ASSERT_TRUE(pcm.ok);
  EXPECT_EQ(pcm.bits, 24);
  ASSERT_EQ(pcm.samples[1].size(), static_cast<size_t>(block * blocks));
  // The tolerance is many steps of a 24-bit sample, about 1.2e-7 each, but only a third of a
  // 16-bit step.
  EXPECT_NEAR(pcm.samples[1][1234], right[1234], 1e-5);
}

TEST(EngineRecording, OggStartedAndStoppedWithoutAudioIsACompleteEmptyStream) {
  ac::ScratchDir scratch;
  const std::string ogg = scratch.File("output.ogg");
  {
    engine::IntervalClient client;
    client.SetOggOutput(engine::OwnedFile(std::fopen(ogg.c_str(), "ab")), 48000, 2, 128);
    EXPECT_TRUE(client.IsRecordingOutput());
    // With nothing queued, this call must neither fail nor end the recording.
    client.Run();
    client.SetOggOutput(nullptr, 0, 0, 0);
    EXPECT_FALSE(client.IsRecordingOutput());
  }
  // The tool can name the codec and the channels only if the stream's headers were written,
  // although no audio ever came.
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
  // The file is read back through a second handle, which sees only what has left this process's
  // buffers. The call therefore has to flush the log, not just write to it.
  client.Run();
  // Still open: what an abnormal end right now would leave behind.
  EXPECT_EQ(Slurp(path), "interval 7 240.00 4\n");
}

namespace {

// Whether a WAV file's header states exactly the whole frames it holds.
::testing::AssertionResult WavHeaderCoversItsData(const std::string& path) {
  const std::vector<unsigned char> b = ac::ReadFile(path);
  // A plain header takes 44 bytes; this check also keeps the reads at 4 and 40 inside the data.
  if (b.size() < 44) return ::testing::AssertionFailure() << path << ": " << b.size() << " bytes";
  auto le32 = [&](size_t at) {
    // The top byte is widened to unsigned first, because shifted as an int it could reach the sign
    // bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  };
  // The RIFF size leaves out the first 8 bytes and the data size the whole 44-byte header. The 6
  // is one frame of two 24-bit samples, so this helper fits only 24-bit stereo files.
  if (le32(4) != b.size() - 8 || le32(40) != b.size() - 44 || (b.size() - 44) % 6 != 0)
    return ::testing::AssertionFailure() << path << ": " << b.size() << " bytes, RIFF " << le32(4) << ", data "
                                         << le32(40);
  return ::testing::AssertionSuccess();
}

}  // namespace

// The disk fills during a recorded session. The jam's side of it: the first
// failed write is kept as "PATH: REASON", and each file on the disk is valid.
TEST(EngineRecording, AFullDiskIsReportedAndLeavesEveryRecordingFileValid) {
  ac::ScratchDir scratch;
  // The report lies outside the small disk, which has no room left when it is written.
  const std::string disk = scratch.File("disk"), out = scratch.File("out"), report = scratch.File("failure.txt");
  // 24-bit stereo at 48000 Hz takes 288000 bytes a second, so the WAV alone would fill the 512 KiB
  // in under two seconds of the ten. The body reports through its result and the report file, and
  // the files are checked afterwards in the out directory.
  const int result = testsupport::RunOnSmallDisk(disk, 512 * 1024, out, [&] {
    engine::IntervalClient client;
    client.SetWorkDir(disk.c_str());
    client.SetOggOutput(engine::OwnedFile(std::fopen((disk + "/output.ogg").c_str(), "ab")), 48000, 2, 128);
    client.SetOutputWav(std::make_unique<engine::WavFileWriter>(disk + "/output.wav", 24, 2, 48000, false));
    client.SetLogFile("clipsort.log");
    const std::vector<float> left = ac::Sine(480, 48000, 500), right = ac::Sine(480, 48000, 1000);
    for (int block = 0; block < 100 * 10; ++block) {  // 10 s, the run entry every 50 ms
      // Two beats at 120 bpm last one second, which is 100 blocks, so the log gets one interval
      // line for each second played.
      if (block % 100 == 0) client.WriteLog(engine::kClipLogIntervalFormat, block / 100 + 1, 120.0, 2);
      // The queue must go on taking blocks after the disk is full: a failed recording may not hold
      // up the mix.
      if (IntervalClientTestPeer::OutputQueue(client).AddBlock(left.data(), 480, right.data()) != 1) return 1;
      if (block % 5 == 4) client.Run();
    }
    // The failure is read before anything is closed, so it has to come from the writes during the
    // session.
    const std::string failure = client.GetRecordingFailure();
    client.CloseRecordings();
    client.SetLogFile(nullptr);
    return ac::WriteFile(report, failure.data(), failure.size()) ? 0 : 1;
  });
  if (result == testsupport::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(result, 0);

  const std::vector<unsigned char> failure = ac::ReadFile(report);
  const std::string text(failure.begin(), failure.end());
  // Which of the three files meets the full disk first is left open; only the directory and the
  // reason are fixed.
  EXPECT_EQ(text.rfind(disk + "/", 0), 0u) << text;
  const std::string reason = std::string(": ") + std::strerror(ENOSPC);
  // The size is compared first because the subtraction after it would wrap around on a shorter
  // text.
  EXPECT_TRUE(text.size() > reason.size() && text.compare(text.size() - reason.size(), reason.size(), reason) == 0)
      << text;

  EXPECT_TRUE(WavHeaderCoversItsData(out + "/output.wav"));
  const ac::CommandResult sox = ac::Run("sox --i -D '" + out + "/output.wav' 2>&1");
  EXPECT_EQ(sox.exitCode, 0) << sox.output;
  const ac::CommandResult probe = ac::Run("ffprobe -v error '" + out + "/output.ogg' 2>&1");
  EXPECT_EQ(probe.exitCode, 0);
  // At this log level ffprobe prints errors only, so no output means that it found none.
  EXPECT_EQ(probe.output, "");
  const ac::CommandResult info = ac::Run("ogginfo '" + out + "/output.ogg' 2>&1");
  EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
  // The tool reports the stream's end, so the Ogg file must be properly finished in spite of the
  // failed write.
  EXPECT_NE(info.output.find("Logical stream 1 ended"), std::string::npos) << info.output;
  const std::string log = Slurp(out + "/clipsort.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("interval ", 0), 0u) << line;
}

// Hours into a session (a sparse file stands for them) output.wav is full:
// the mix goes on in output_2.wav, and the clip log says from which frame.
TEST(EngineRecording, TheClipLogNotesWhereTheMixGoesOnInANewWavFile) {
  ac::ScratchDir scratch;
  const std::string wav = scratch.File("output.wav");
  // The largest multiple of 6 that fits beside the header in 32 bits is 4294967250; this is 100
  // frames less. The 4 * 480 = 1920 frames added below cannot all fit.
  const uint64_t existing = (0xFFFFFFFFull - 44) / 6 * 6 - 6 * 100;
  const std::vector<unsigned char> zeros(44);
  ASSERT_TRUE(ac::WriteFile(wav, zeros.data(), zeros.size()));
  // Growing the file this way leaves a hole, so its 4 GB take up almost no disk space.
  ASSERT_EQ(::truncate(wav.c_str(), static_cast<off_t>(44 + existing)), 0);
  {
    engine::IntervalClient client;
    client.SetWorkDir(scratch.Path().c_str());
    client.SetLogFile("clipsort.log");
    // The last argument makes the writer continue the file that is there instead of starting it
    // anew.
    client.SetOutputWav(std::make_unique<engine::WavFileWriter>(wav, 24, 2, 48000, true));
    const std::vector<float> tone = ac::Sine(480, 48000, 500);
    for (int block = 0; block < 4; ++block)
      ASSERT_EQ(IntervalClientTestPeer::OutputQueue(client).AddBlock(tone.data(), 480, tone.data()), 1);
    client.Run();
    client.CloseRecordings();
    client.SetLogFile(nullptr);
  }
  struct stat st {};
  ASSERT_EQ(::stat(wav.c_str(), &st), 0);
  // The split point is read from the file, not assumed. It counts the frames that were there
  // before this session too, and the log line must give the same number.
  const long long framesInFirst = (static_cast<long long>(st.st_size) - 44) / 6;
  EXPECT_EQ(Slurp(scratch.File("clipsort.log")), "wavfile \"output_2.wav\" " + std::to_string(framesInFirst) + "\n");
  EXPECT_TRUE(WavHeaderCoversItsData(scratch.File("output_2.wav")));
  // Both files together hold the old frames and the 1920 new ones, so none is lost or written
  // twice at the change.
  EXPECT_EQ(framesInFirst + (static_cast<long long>(ac::ReadFile(scratch.File("output_2.wav")).size()) - 44) / 6,
            static_cast<long long>(existing / 6 + 4 * 480));
}

// The clip log on a disk that fills in the middle of a line: the log ends
// with its last whole line, the failure is kept, and nothing is added later.
TEST(EngineRecording, AClipLogCutShortByAFullDiskEndsWithAWholeLine) {
  ac::ScratchDir scratch;
  const std::string disk = scratch.File("disk"), out = scratch.File("out"), report = scratch.File("failure.txt");
  // This line is 5 + 4000 + 1 = 4006 bytes long, which leaves 90 free in a page of 4096.
  const std::string first = "user " + std::string(4000, 'a') + "\n";  // most of one page of the disk
  const int result = testsupport::RunOnSmallDisk(disk, 64 * 1024, out, [&] {
    engine::IntervalClient client;
    client.SetWorkDir(disk.c_str());
    client.SetLogFile("clipsort.log");
    client.WriteLog("%s", first.c_str());
    client.Run();
    {
      // Everything else the disk holds goes to a filler.
      FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
      const std::vector<char> page(4096, 'f');
      // The flush matters: without it a page could sit in the stream's buffer and the full disk
      // would go unnoticed.
      while (filler && std::fwrite(page.data(), 1, page.size(), filler) == page.size() && std::fflush(filler) == 0) {
      }
      if (filler) std::fclose(filler);
    }
    // Of these 506 bytes the 90 left in the page can still be stored, so the write stops in the
    // middle of the line and the part has to be taken back.
    client.WriteLog("user %s\n", std::string(500, 'b').c_str());  // crosses into a page there is no room for
    client.Run();
    // These 20 bytes would fit, but a line after a gap would make the log look complete. After the
    // first failure it must stay as it is.
    client.WriteLog("interval %d %.2f %d\n", 2, 120.0, 4);  // would fit in the page the log has
    client.Run();
    const std::string failure = client.GetRecordingFailure();
    client.SetLogFile(nullptr);
    ::unlink((disk + "/filler").c_str());
    return ac::WriteFile(report, failure.data(), failure.size()) ? 0 : 1;
  });
  if (result == testsupport::kNoSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(result, 0);
  // Neither the cut line, nor the later one, nor an "end" may follow the first line.
  EXPECT_EQ(Slurp(out + "/clipsort.log"), first);
  EXPECT_EQ(Slurp(report), disk + "/clipsort.log: " + std::strerror(ENOSPC));
}
