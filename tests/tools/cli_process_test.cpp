// The real zarvel-cli given what it cannot use: channel sources that are not
// audio files and record folders it cannot write. Each ends the program with
// a message instead of a crash, a hang, a memory blow-up or a jam that goes
// on unrecorded; a large WAV file plays without being read whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "codec/audiocheck.h"
#include "support/loopback.h"
#include "tests/tools/cliprocess.h"

namespace ac = audiocheck;
using clitest::RunCliToEnd;

namespace {

// Nothing listens there: a client whose sources are fine ends at once with
// "can't connect", after its sources were opened.
std::vector<std::string> ArgsWithChannel(const std::string& source) {
  return {"--server", "127.0.0.1:" + std::to_string(testsupport::UnusedPort()), "--anonymous", "bot",
          "--channel", source, "--seconds", "30"};
}

// A 16-bit stereo header claiming `dataBytes` of samples; the file is made
// that long without writing them (a sparse file of zeros).
void WriteSparseWav(const std::string& path, uint32_t dataBytes) {
  {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
  }
  ASSERT_EQ(::truncate(path.c_str(), 44 + static_cast<off_t>(dataBytes)), 0);
}

}  // namespace

TEST(CliBadSources, EachEndsTheProgramWithAMessage) {
  ac::ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ::mkdir(dir.File("folder").c_str(), 0700);
  std::ofstream(dir.File("empty.wav")).close();
  WriteSparseWav(dir.File("noaudio.wav"), 0);
  struct Case {
    std::string source;
    std::string message;
  } cases[] = {
      {dir.File("folder"), dir.File("folder") + " is not a regular file"},
      {"/dev/zero", "/dev/zero is not a regular file"},
      {dir.File("fifo"), dir.File("fifo") + " is not a regular file"},
      {dir.File("missing.wav"), "cannot read " + dir.File("missing.wav") + ": No such file or directory"},
      {dir.File("empty.wav"), dir.File("empty.wav") + " is not a WAV file"},
      {dir.File("noaudio.wav"), dir.File("noaudio.wav") + " holds no audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const clitest::CliRun run = RunCliToEnd(ArgsWithChannel(c.source), 10000);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("zarvel-cli: " + c.message + "\n"), std::string::npos) << run.output;
  }
}

// The signals end the program wherever it waits, here on a password pipe
// that nobody ever writes.
TEST(CliBadSources, SignalsEndAClientWaitingForItsPassword) {
  ac::ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.File("password").c_str(), 0600), 0);
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execl(clitest::kCli.c_str(), clitest::kCli.c_str(), "--server", "127.0.0.1:1", "--user", "u", "--password-file",
              dir.File("password").c_str(), nullptr);
      ::_exit(127);
    }
    ::usleep(500000);  // well into the open of the pipe
    ::kill(pid, sig);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 500 && ended == 0; ++i) {
      ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == 0) ::usleep(10000);
    }
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    EXPECT_EQ(ended, pid) << "still running 5 s after the signal";
  }
}

// A long WAV file is streamed: playing a 256 MiB one (a quarter of a million
// blocks) costs about what playing silence costs.
TEST(CliBadSources, ALargeWavIsNotReadWhole) {
  ac::ScratchDir dir;
  WriteSparseWav(dir.File("long.wav"), 256u << 20);
  const clitest::CliRun silence = RunCliToEnd(ArgsWithChannel("silence"), 20000);
  const clitest::CliRun wav = RunCliToEnd(ArgsWithChannel(dir.File("long.wav")), 20000);
  ASSERT_EQ(silence.exitCode, 1) << silence.output;
  ASSERT_EQ(wav.exitCode, 1) << wav.output;
  EXPECT_LT(wav.maxRssKb, silence.maxRssKb + 16 * 1024) << "silence " << silence.maxRssKb << " kB";
}

TEST(CliRecordFolder, OneThatCannotBeUsedEndsTheProgram) {
  ac::ScratchDir dir;
  std::ofstream(dir.File("file")) << "x";
  for (const std::string& record : {dir.File("file"), dir.File("file/below")}) {
    SCOPED_TRACE(record);
    std::vector<std::string> args = ArgsWithChannel("silence");
    args.insert(args.end(), {"--record", record});
    const clitest::CliRun run = RunCliToEnd(args, 10000);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("zarvel-cli: cannot record into " + record + ": Error creating session recording directory."),
              std::string::npos)
        << run.output;
  }
}

TEST(CliPasswordFile, OneThatIsNoPasswordEndsTheProgramWithAMessage) {
  ac::ScratchDir dir;
  std::ofstream(dir.File("empty")).close();
  ::mkdir(dir.File("folder").c_str(), 0700);
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {"/dev/zero", "the first line of /dev/zero is longer than 1024 bytes"},
      {dir.File("folder"), "cannot read a password from " + dir.File("folder")},
      {dir.File("empty"), "cannot read a password from " + dir.File("empty")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const clitest::CliRun run =
        RunCliToEnd({"--server", "127.0.0.1:1", "--user", "u", "--password-file", c.file, "--seconds", "30"}, 10000);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("zarvel-cli: " + c.message + "\n"), std::string::npos) << run.output;
  }
}
