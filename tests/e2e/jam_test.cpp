// The whole jam: zarvel-server on loopback and two zarvel-cli processes at
// 240 BPM / 4 BPI (one-second intervals) playing 440 Hz and 660 Hz, each
// recording its session. Checked with Debian's oggdec and the recordings:
// everyone hears the others one interval late and in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/jackserver.h"
#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "support/process.h"
#include "support/testserver.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using jampeers::Lines;
using jampeers::StartServer;
using testsupport::ChildProcess;

namespace {

using jampeers::kBin;
constexpr int kRate = 48000;
constexpr int kInterval = kRate;  // 240 BPM, 4 beats
constexpr int kBlock = 256;

struct Side {
  std::string name;
  int hz;  // 0: a silent input (a device with nothing plugged in)
  std::string dir;
  ChildProcess process;
};

void CheckSide(const Side& me, const Side& other) {
  SCOPED_TRACE(me.name);
  std::vector<fs::path> sessions;
  for (const auto& e : fs::directory_iterator(me.dir))
    if (e.is_directory()) sessions.push_back(e.path());
  ASSERT_EQ(sessions.size(), 1u);
  const std::string session = sessions[0].string() + "/";

  // The clip log: an "interval" line at every boundary, counting up; "user"
  // and "local" lines only after the first of them.
  const std::vector<std::string> log = Lines(session + "clipsort.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].rfind("interval ", 0), 0u) << log[0];
  int lastInterval = -1, intervals = 0;
  std::vector<std::string> userGuids, localGuids;
  for (const std::string& line : log) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "interval") {
      int n = 0;
      std::string bpm;
      int bpi = 0;
      words >> n >> bpm >> bpi;
      if (lastInterval >= 0) {
        EXPECT_EQ(n, lastInterval + 1);
      }
      lastInterval = n;
      ++intervals;
      EXPECT_EQ(bpm, "240.00");
      EXPECT_EQ(bpi, 4);
    } else if (kind == "user") {
      std::string guid, user;
      words >> guid >> user;
      EXPECT_EQ(user, "\"" + other.name + "@anon\"");  // the server marks anonymous names
      userGuids.push_back(guid);
    } else if (kind == "local") {
      std::string guid;
      words >> guid;
      localGuids.push_back(guid);
    } else if (kind != "end") {
      ADD_FAILURE() << "unexpected clip-log line: " << line;
    }
  }
  EXPECT_GE(intervals, 6);
  ASSERT_GE(userGuids.size(), 3u);
  ASSERT_GE(localGuids.size(), 3u);

  // The other's intervals, and our own uploads, as files of exactly one
  // interval of the right tone (the last of each may be cut by the end).
  for (const auto& [guids, hz] : {std::pair{userGuids, other.hz}, std::pair{localGuids, me.hz}}) {
    for (size_t i = 0; i + 1 < guids.size(); ++i) {
      if (hz == 0) continue;
      const std::string file = session + guids[i].substr(0, 1) + "/" + guids[i] + ".OGG";
      std::string why;
      const ac::Wav wav = ac::OggdecToWav(file, &why);
      ASSERT_TRUE(wav.ok) << file << ": " << why;
      EXPECT_EQ(wav.channels, 1);
      EXPECT_EQ(wav.rate, kRate);
      EXPECT_EQ(wav.samples[0].size(), static_cast<size_t>(kInterval)) << file;
      const int heardHz = ac::DominantFrequency(wav.samples[0], kRate, 100, 4000);
      EXPECT_EQ(heardHz, hz) << file;
      if (i == 0)
        std::printf("%s: %s interval %s decodes to %d Hz\n", me.name.c_str(), hz == me.hz ? "own" : "heard",
                    guids[i].c_str(), heardHz);
    }
  }

  // The mix: the other's tone begins on one of our own boundaries, never in
  // our first interval, and then plays without a gap.
  const ac::Wav mix = ac::ParseWav(ac::ReadFile(session + "output.wav"));
  ASSERT_TRUE(mix.ok);
  ASSERT_EQ(mix.rate, kRate);
  const std::vector<float>& left = mix.samples[0];
  std::vector<long> bounds;
  for (const std::string& line : Lines(me.dir + "/boundaries.txt")) bounds.push_back(std::stol(line));
  ASSERT_GE(bounds.size(), 6u);
  for (size_t k = 1; k < bounds.size(); ++k) EXPECT_EQ(bounds[k] - bounds[k - 1], kInterval);

  const size_t window = 480;
  long onset = -1;
  for (size_t at = 0; at + window <= left.size(); at += 32) {
    if (ac::Amplitude(left, at, window, other.hz, kRate) > 0.25) {
      onset = static_cast<long>(at + window / 2);
      break;
    }
  }
  ASSERT_GE(onset, 0) << "never heard " << other.name;
  int onBoundary = -1;
  for (size_t k = 0; k < bounds.size(); ++k)
    if (std::labs(onset - bounds[k]) <= kBlock) onBoundary = static_cast<int>(k);
  ASSERT_GE(onBoundary, 1) << "onset at frame " << onset << ", first boundary at " << bounds[0];

  // The same mix as Ogg Vorbis: as long as the WAV, the other's tone in it
  // where the WAV has it.
  std::string why;
  const ac::Wav ogg = ac::OggdecToWav(session + "output.ogg", &why);
  ASSERT_TRUE(ogg.ok) << why;
  EXPECT_EQ(ogg.rate, kRate);
  EXPECT_EQ(ogg.channels, 2);
  EXPECT_NEAR(static_cast<double>(ogg.samples[0].size()), static_cast<double>(left.size()), kBlock);
  const size_t middle = static_cast<size_t>(bounds[onBoundary] + kInterval / 2);
  ASSERT_LE(middle + window, ogg.samples[0].size());
  EXPECT_GT(ac::Amplitude(ogg.samples[0], middle, window, other.hz, kRate), 0.25);

  // Windows well inside each interval from there on, up to the last one that
  // holds the tone: none may be silent. The other may leave first, and its
  // interval then stops where its leaving is heard, in the middle of a
  // window as likely as not: the silence after it and the one window it cuts
  // through are not gaps.
  std::vector<double> levels;
  for (size_t k = static_cast<size_t>(onBoundary); k < bounds.size(); ++k) {
    for (long at = bounds[k] + 1000; at + static_cast<long>(window) + 1000 <= bounds[k] + kInterval; at += 2000) {
      if (at + static_cast<long>(window) > static_cast<long>(left.size())) break;
      levels.push_back(ac::Amplitude(left, static_cast<size_t>(at), window, other.hz, kRate));
    }
  }
  const std::string otherShown = other.name + "@anon";  // the server's name for an anonymous user
  const bool otherLeft = me.process.Log().find("*** " + otherShown + " has left the server") != std::string::npos;
  const size_t checked = levels.size();
  while (!levels.empty() && levels.back() < 0.25) levels.pop_back();
  if ((otherLeft || levels.size() < checked) && !levels.empty() && levels.back() <= 0.4) levels.pop_back();
  ASSERT_GE(levels.size(), 30u) << "the other's tone ran for less than three intervals";
  std::printf("%s: %s's %d Hz from the boundary %d intervals in (frame %ld), level %.2f to %.2f over %zu windows\n",
              me.name.c_str(), other.name.c_str(), other.hz, onBoundary, onset,
              *std::min_element(levels.begin(), levels.end()), *std::max_element(levels.begin(), levels.end()),
              levels.size());
  int gaps = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_GT(levels[i], 0.4) << "gap at window " << i;
    gaps += levels[i] <= 0.4;
  }
  if (gaps) ADD_FAILURE() << "client log:\n" << me.process.Log();

  // The end-of-run summary agrees with the clip log: every interval of the
  // other's that began to play was heard (the last perhaps not, when the
  // end came right after its boundary), none late; our uploads went out.
  int heard = -1, late = -1, dropped = -1, underruns = -1, uploaded = -1;
  long long bytes = -1;
  std::istringstream out(me.process.Log());
  for (std::string line; std::getline(out, line);) {
    if (line.rfind(otherShown + " #0: ", 0) == 0)
      std::sscanf(line.c_str() + otherShown.size(), " #0: %d intervals heard, %d late, %d dropped to catch up, %d underruns",
                  &heard, &late, &dropped, &underruns);
    std::sscanf(line.c_str(), "uploaded %d intervals, %lld bytes", &uploaded, &bytes);
  }
  EXPECT_LE(heard, static_cast<int>(userGuids.size())) << me.process.Log();
  EXPECT_GE(heard, static_cast<int>(userGuids.size()) - 1) << me.process.Log();
  EXPECT_EQ(late, 0);
  EXPECT_EQ(dropped, 0);
  EXPECT_GE(underruns, 0);
  EXPECT_GE(uploaded, static_cast<int>(localGuids.size()) - 1);
  EXPECT_GT(bytes, 0);
}

}  // namespace

namespace {
// Starts the second client half an interval after the first one's clock
// runs. Two clocks started within a few milliseconds of each other would put
// the moment an interval has fully arrived right on the other's boundary, and
// which side of it that falls on is chance: a dropped interval, as the
// protocol has it for any interval that arrives late.
void WaitForClockThenHalfAnInterval(ChildProcess& first) {
  ASSERT_TRUE(first.WaitForErr("240 BPM, 4 BPI", 10000)) << first.Log();
  ::usleep(kInterval / 2 * 1000000LL / kRate);
}

}  // namespace

TEST(Jam, EveryoneHearsTheOthersOneIntervalLateAndInTime) {
  ac::ScratchDir scratch;
  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());

  Side sides[2] = {{"alice", 440, scratch.File("alice"), {}}, {"bob", 660, scratch.File("bob"), {}}};
  for (Side& s : sides) {
    fs::create_directories(s.dir);
    if (&s == &sides[1]) WaitForClockThenHalfAnInterval(sides[0].process);
    // The second player runs the client that ZARVEL_TEST_CLI names, when it
    // does: another build of it, such as the Windows one under wine.
    std::vector<std::string> argv =
        &s == &sides[1] ? testsupport::TestCliCommand() : std::vector<std::string>{kBin + "/tools/zarvel-cli"};
    const std::vector<std::string> options = {"--server", address, "--anonymous", s.name, "--channel",
                                              "tone:" + std::to_string(s.hz), "--record", s.dir, "--write-wav",
                                              "--write-ogg", "--write-log", "--intervals", &s == &sides[0] ? "7" : "6",
                                              "--boundary-log", s.dir + "/boundaries.txt"};
    argv.insert(argv.end(), options.begin(), options.end());
    ASSERT_TRUE(s.process.Start(argv, true));
  }
  for (Side& s : sides) EXPECT_EQ(s.process.Wait(60000), 0) << s.name << ":\n" << s.process.Log();
  server.Stop();
  CheckSide(sides[0], sides[1]);
  CheckSide(sides[1], sides[0]);
}


namespace {
// A server, and one client playing a 550 Hz tone into its recording below
// dir, until its clock runs.
void StartSoloRecording(ChildProcess& server, ChildProcess& cli, const std::string& dir,
                        const std::vector<std::string>& recordFlags) {
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  std::vector<std::string> argv = {kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", "solo",
                                   "--channel", "tone:550", "--record", dir};
  argv.insert(argv.end(), recordFlags.begin(), recordFlags.end());
  ASSERT_TRUE(cli.Start(argv, true));
  ASSERT_TRUE(cli.WaitForErr("240 BPM, 4 BPI", 10000)) << cli.Log();
}

// The one session folder a client made below dir, with a separator.
std::string OnlySession(const std::string& dir) {
  std::vector<fs::path> sessions;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory()) sessions.push_back(e.path());
  EXPECT_EQ(sessions.size(), 1u);
  return sessions.empty() ? dir + "/missing/" : sessions[0].string() + "/";
}
}  // namespace

TEST(Jam, ATerminatedClientLeavesValidRecordings) {
  ac::ScratchDir scratch;
  ChildProcess server, cli;
  StartSoloRecording(server, cli, scratch.Path(), {"--write-wav", "--write-ogg", "--write-log"});
  if (HasFatalFailure()) return;
  ::usleep(2500000);
  EXPECT_EQ(cli.Stop(), 0) << cli.Log();  // SIGTERM
  const std::string dir = OnlySession(scratch.Path());

  const std::vector<unsigned char> wavBytes = ac::ReadFile(dir + "output.wav");
  const ac::Wav wav = ac::ParseWav(wavBytes);
  ASSERT_TRUE(wav.ok);
  ASSERT_GE(wavBytes.size(), 44u);
  const uint32_t riff = wavBytes[4] | wavBytes[5] << 8 | wavBytes[6] << 16 | static_cast<uint32_t>(wavBytes[7]) << 24;
  EXPECT_EQ(riff, wavBytes.size() - 8) << "header written at the end";
  EXPECT_GT(wav.samples[0].size(), static_cast<size_t>(kRate));
  std::string why;
  const ac::Wav ogg = ac::OggdecToWav(dir + "output.ogg", &why);
  ASSERT_TRUE(ogg.ok) << why;
  // Both recordings hold the same mix, so the finished OGG stream is as long.
  EXPECT_EQ(ogg.samples[0].size(), wav.samples[0].size());
  EXPECT_EQ(ac::DominantFrequency(ogg.samples[0], kRate), 550);
  const std::vector<std::string> log = Lines(dir + "clipsort.log");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("interval 1 240.00 4", 0), 0u) << log[0];
}

// A crash, as far as the recording is concerned: no chance to finish
// anything. What is on disk must still open, short of its last two seconds.
TEST(Jam, AKilledClientLeavesAnOutputWavThatOpens) {
  ac::ScratchDir scratch;
  ChildProcess server, cli;
  StartSoloRecording(server, cli, scratch.Path(), {"--write-wav"});
  if (HasFatalFailure()) return;
  ::usleep(5000000);
  ::kill(cli.Pid(), SIGKILL);
  EXPECT_EQ(cli.Wait(10000), 128 + SIGKILL) << cli.Log();
  const std::string wav = OnlySession(scratch.Path()) + "output.wav";
  for (const std::string& tool : {"sox --i -D '" + wav + "'", "ffprobe -v error -show_entries format=duration -of "
                                                                 "default=nw=1:nk=1 '" + wav + "'"}) {
    const ac::CommandResult r = ac::Run(tool + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << tool << ": " << r.output;
    EXPECT_GE(std::stod(r.output), 3.0) << tool;
  }
  const ac::Wav mix = ac::ParseWav(ac::ReadFile(wav));
  ASSERT_TRUE(mix.ok);
  EXPECT_EQ(ac::DominantFrequency(mix.samples[0], kRate), 550);
}

TEST(Jam, AFailedLoginEndsTheClientWithItsStatus) {
  ChildProcess server;
  const std::string address = StartServer(server, {"--anonymous", "no"});
  ASSERT_FALSE(address.empty());
  ChildProcess cli;
  ASSERT_TRUE(cli.Start({kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", "guest", "--seconds", "20"}, true));
  EXPECT_EQ(cli.Wait(15000), 1);
  EXPECT_NE(cli.Log().find("Status: anonymous logins are not allowed"), std::string::npos) << cli.Log();
}

// The other side of a device jam: a Linux zarvel-cli playing its tone and
// recording, started half an interval into its session.
void StartToneSide(Side& side, const std::string& address, int intervals) {
  fs::create_directories(side.dir);
  ASSERT_TRUE(side.process.Start({kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", side.name,
                                  "--channel", "tone:" + std::to_string(side.hz), "--record", side.dir, "--write-wav",
                                  "--write-ogg", "--write-log", "--intervals", std::to_string(intervals), "--boundary-log",
                                  side.dir + "/boundaries.txt"},
                                 true));
  WaitForClockThenHalfAnInterval(side.process);
}

// The same jam with one side on a sound device, in each device mode: the
// ring-buffer and the block streamers through ALSA's jack PCM, and the
// external streamer module, all on a JACK server with the dummy driver.
class DeviceJam : public ::testing::TestWithParam<int> {};

TEST_P(DeviceJam, AClientOnADeviceJamsInTime) {
  const int mode = GetParam();
  JackServer jack;
  ASSERT_TRUE(jack.Start(kRate, 256));
  ac::ScratchDir scratch;
  // The device modes run at the server's rate (their own defaults are 44100 Hz).
  std::ofstream(scratch.File("zarvel.ini")) << "[audioconfig]\nwaveout_srate=48000\ndsound_srate=48000\n"
                                               "waveout_blocksize=2048\nwaveout_numblocks=8\n";
  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  Side sides[2] = {{"dev", 0, scratch.File("dev"), {}}, {"bob", 660, scratch.File("bob"), {}}};
  fs::create_directories(sides[0].dir);
  ASSERT_NO_FATAL_FAILURE(StartToneSide(sides[1], address, 8));
  ASSERT_TRUE(sides[0].process.Start({kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", "dev", "--audio",
                                      std::to_string(mode), "--audio-ini", scratch.File("zarvel.ini"), "--channel",
                                      "input:1", "--record", sides[0].dir, "--write-wav", "--write-ogg", "--write-log",
                                      "--intervals", "6",
                                      "--boundary-log", sides[0].dir + "/boundaries.txt"},
                                     true));
  for (Side& s : sides) EXPECT_EQ(s.process.Wait(60000), 0) << s.name << ":\n" << s.process.Log();
  server.Stop();
  EXPECT_NE(sides[0].process.Log().find("Audio: mode " + std::to_string(mode) + ", 48000 Hz"), std::string::npos)
      << sides[0].process.Log();
  CheckSide(sides[0], sides[1]);
}
INSTANTIATE_TEST_SUITE_P(Modes, DeviceJam, ::testing::Values(1, 2, 3));

// zarvel-cli.exe under wine on the system's own devices against a Linux
// client, in modes 1 (DirectSound) and 2 (WaveOut): the Linux side hears the
// tone fed to wine's capture, and wine's playback carries the Linux tone.
// The Windows lane names the program (its words separated by blanks) in
// ZARVEL_TEST_CLI (support/testserver.h) and the folder of wine's sound device files in
// ZARVEL_WINE_AUDIO_DIR: capture reads capture.raw (stereo float at
// 48000 Hz), and what was played lands in played.wav (float samples, whatever
// its header says).
//
// The fed tone is 3000 Hz, 16 frames a period: wine's wave-in path drops 16
// or 32 frames at every turn of its own 100-ms buffer, which leaves a tone
// of that period whole and would cut a gap into the level of any other.
class WineDeviceJam : public ::testing::TestWithParam<int> {};
constexpr int kWineTone = 3000;

// 30 s of the tone at 0.5 for wine's capture to read, and nothing played yet.
void FeedWineCapture(const std::string& dir) {
  std::vector<float> tone(static_cast<size_t>(kRate) * 2 * 30);
  for (size_t i = 0; i < tone.size() / 2; ++i)
    tone[2 * i] = tone[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2 * M_PI * kWineTone * i / kRate));
  std::ofstream(dir + "/capture.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * sizeof(float)));
  fs::remove(dir + "/played.wav");
}

// The left channel of what wine played; empty when nothing was.
std::vector<float> WinePlayed(const std::string& dir) {
  std::ifstream in(dir + "/played.wav", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t data = bytes.find("data");
  if (data == std::string::npos) return {};
  std::vector<float> left((bytes.size() - data - 8) / 8);
  for (size_t i = 0; i < left.size(); ++i) memcpy(&left[i], bytes.data() + data + 8 + i * 8, 4);
  return left;
}

// How many tenths of a second of samples hold the tone above level.
size_t TenthsWith(const std::vector<float>& samples, int hz, double level) {
  size_t n = 0;
  for (size_t at = 0; at + kRate / 10 <= samples.size(); at += kRate / 10)
    if (ac::Amplitude(samples, at, kRate / 10, hz, kRate) > level) ++n;
  return n;
}

// The program sees this machine's folders on wine's Z: drive.
std::string z(const std::string& path) { return "Z:" + path; }

TEST_P(WineDeviceJam, TheWineClientOnItsDeviceJamsWithALinuxOne) {
  std::vector<std::string> argv = testsupport::TestProgramCommand("ZARVEL_TEST_CLI", nullptr);
  const char* audio = std::getenv("ZARVEL_WINE_AUDIO_DIR");
  if (argv.empty() || !audio || !*audio)
    GTEST_SKIP() << "ZARVEL_TEST_CLI and ZARVEL_WINE_AUDIO_DIR are set by scripts/windows-build.sh --e2e";
  const int mode = GetParam();
  const std::string dir = audio;
  FeedWineCapture(dir);
  ac::ScratchDir scratch;
  std::ofstream(scratch.File("zarvel.ini")) << "[audioconfig]\nwaveout_srate=48000\ndsound_srate=48000\n";
  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  Side sides[2] = {{"win", kWineTone, scratch.File("win"), {}}, {"bob", 660, scratch.File("bob"), {}}};
  fs::create_directories(sides[0].dir);
  ASSERT_NO_FATAL_FAILURE(StartToneSide(sides[1], address, 11));
  const std::vector<std::string> options = {"--server", address, "--anonymous", "win", "--audio", std::to_string(mode),
                                            "--audio-ini", z(scratch.File("zarvel.ini")), "--channel", "input:1",
                                            "--record", z(sides[0].dir), "--write-wav", "--write-ogg", "--write-log", "--intervals",
                                            "7", "--boundary-log", z(sides[0].dir + "/boundaries.txt")};
  argv.insert(argv.end(), options.begin(), options.end());
  ASSERT_TRUE(sides[0].process.Start(argv, true));
  for (Side& s : sides) EXPECT_EQ(s.process.Wait(90000), 0) << s.name << ":\n" << s.process.Log();
  server.Stop();
  EXPECT_NE(sides[0].process.Log().find("Audio: mode " + std::to_string(mode) + ", 48000 Hz"), std::string::npos)
      << sides[0].process.Log();
  CheckSide(sides[0], sides[1]);
  CheckSide(sides[1], sides[0]);

  // What wine played: the Linux tone, from the second interval on.
  const std::vector<float> left = WinePlayed(dir);
  ASSERT_FALSE(left.empty()) << "nothing played";
  const size_t heard = TenthsWith(left, 660, 0.25);
  RecordProperty("played_660hz_tenths", std::to_string(heard));
  EXPECT_GE(heard, 30u) << "wine played the Linux tone for " << heard << " tenths of a second of "
                        << left.size() / (kRate / 10);
}
INSTANTIATE_TEST_SUITE_P(Modes, WineDeviceJam, ::testing::Values(1, 2),
                         [](const auto& info) { return std::string(info.param == 1 ? "DirectSound" : "WaveOut"); });

// The desktop client under wine on the system's own devices, in modes 1
// (DirectSound) and 2 (WaveOut), in a jam with a Linux zarvel-cli through
// the Linux zarvel-server: the client's own start and loop with a scripted
// user (desktop-user.exe beside zarvel.exe, which ZARVEL_TEST_DESKTOP names)
// connects through the connect dialog, hears the Linux tone (in what wine
// played and on its mixer's meter), chats both ways, and the Linux side
// hears the tone fed to wine's capture. The mixer as it then shows is saved
// as screenshots/windows-mixer-MODE.png in the build folder (and the WaveOut
// one as docs/screenshots/windows-mixer.png with ZARVEL_UPDATE_SCREENSHOTS).
class WineDesktopJam : public ::testing::TestWithParam<int> {};

TEST_P(WineDesktopJam, TheDesktopClientConnectsChatsHearsAndIsHeard) {
  std::vector<std::string> argv = testsupport::TestProgramCommand("ZARVEL_TEST_DESKTOP", nullptr);
  const char* audio = std::getenv("ZARVEL_WINE_AUDIO_DIR");
  if (argv.empty() || !audio || !*audio)
    GTEST_SKIP() << "ZARVEL_TEST_DESKTOP and ZARVEL_WINE_AUDIO_DIR are set by scripts/windows-build.sh --e2e";
  const int mode = GetParam();
  const std::string dir = audio;
  FeedWineCapture(dir);
  ac::ScratchDir scratch;
  const std::string shots = kBin + "/screenshots";
  fs::create_directories(shots);
  const std::string shot = shots + "/windows-mixer-" + (mode == 1 ? "DirectSound" : "WaveOut") + ".png";
  fs::remove(shot);
  for (const char* folder : {"appdata", "sessions"}) fs::create_directories(scratch.File(folder));
  ChildProcess server;
  const std::string address = StartServer(server, {"--topic", "wine"});
  ASSERT_FALSE(address.empty());

  ChildProcess desktop;
  const std::vector<std::string> options = {address, "--audio", std::to_string(mode), "--rate", "48000", "--source", "0", "--settings",
                                            z(scratch.File("appdata")), "--session-dir", z(scratch.File("sessions")),
                                            "--chat", "hello from wine", "--mixer-shot", z(shot)};
  argv.insert(argv.end(), options.begin(), options.end());
  ASSERT_TRUE(desktop.Start(argv, true));
  ASSERT_TRUE(desktop.WaitForErr("source: input #0", 60000)) << desktop.Log();
  ASSERT_TRUE(desktop.WaitForErr("status: Connected to " + address + " (alice@anon) 240 BPM, 4 BPI", 60000))
      << desktop.Log();

  // Bob joins once the desktop client is in, so that each sees the other's chat.
  Side bob{"bob", 660, scratch.File("bob"), {}};
  fs::create_directories(bob.dir);
  ASSERT_TRUE(bob.process.Start({kBin + "/tools/zarvel-cli", "--server", address, "--anonymous", "bob", "--channel",
                                 "tone:660", "--record", bob.dir, "--write-wav", "--write-ogg", "--write-log",
                                 "--intervals", "9", "--boundary-log", bob.dir + "/boundaries.txt", "--chat",
                                 "hello from linux"},
                                true));
  EXPECT_TRUE(desktop.WaitForErr("mixer: " + z(shot), 30000)) << desktop.Log();
  EXPECT_EQ(bob.process.Wait(60000), 0) << bob.process.Log();
  desktop.Stop();
  server.Stop();

  const std::string& seen = desktop.Log();
  EXPECT_NE(seen.find("chat: *** Topic is 'wine'"), std::string::npos) << seen;
  EXPECT_NE(seen.find("] <bob@anon> hello from linux"), std::string::npos) << seen;
  EXPECT_NE(bob.process.Log().find("<alice@anon> hello from wine"), std::string::npos) << bob.process.Log();

  // Bob heard the tone wine's capture was fed, one interval late and in time.
  const Side alice{"alice", kWineTone, scratch.File("sessions"), {}};
  CheckSide(bob, alice);

  // What wine played: bob's tone through the remote strip and master at
  // their default volume (about 0.11), for at least three intervals.
  const std::vector<float> left = WinePlayed(dir);
  ASSERT_FALSE(left.empty()) << "nothing played";
  const size_t heard = TenthsWith(left, 660, 0.08);
  std::printf("alice: bob's 660 Hz played by wine above 0.08 for %zu of %zu tenths, loudest %d Hz\n", heard,
              left.size() / (kRate / 10), ac::DominantFrequency(left, kRate));
  EXPECT_GE(heard, 30u);

  const std::vector<unsigned char> png = ac::ReadFile(shot);
  ASSERT_GT(png.size(), 8u) << "no mixer picture";
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  if (mode == 2 && std::getenv("ZARVEL_UPDATE_SCREENSHOTS"))
    fs::copy_file(shot, std::string(ZARVEL_SOURCE_DIR) + "/docs/screenshots/windows-mixer.png",
                  fs::copy_options::overwrite_existing);
}
INSTANTIATE_TEST_SUITE_P(Modes, WineDesktopJam, ::testing::Values(1, 2),
                         [](const auto& info) { return std::string(info.param == 1 ? "DirectSound" : "WaveOut"); });
