#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "codec/audiocheck.h"
#include "tools/cli.h"
#include "tools/clisources.h"

namespace ac = audiocheck;

TEST(CliOptions, Accepted) {
  cli::CliOptions o;
  std::string error;
  ASSERT_EQ(cli::ParseCliOptions({"--server", "127.0.0.1:2050", "--anonymous", "bot", "--channel", "tone:440", "--channel",
                                  "silence", "--bitrate", "96", "--record", "/tmp/x", "--write-wav", "--write-log",
                                  "--intervals", "6", "--rate", "44100", "--block", "512", "--chat", "hi", "--catch-up-late-users"},
                                 &o, &error),
            0)
      << error;
  EXPECT_EQ(o.server, "127.0.0.1:2050");
  EXPECT_EQ(o.channels, (std::vector<std::string>{"tone:440", "silence"}));
  EXPECT_EQ(o.channelSources, (std::vector<int>{0, 1}));
  EXPECT_EQ(o.bitrate, 96);
  EXPECT_TRUE(o.writeWav && o.writeLog && !o.writeOgg);
  EXPECT_EQ(o.intervals, 6);
  EXPECT_EQ(o.rate, 44100);
  EXPECT_EQ(o.block, 512);
  EXPECT_TRUE(o.catchUpLateUsers);
  cli::CliOptions device;
  ASSERT_EQ(cli::ParseCliOptions({"--server", "h", "--anonymous", "x", "--audio", "3", "--audio-ini", "/tmp/a.ini",
                                  "--channel", "input:2"},
                                 &device, &error),
            0)
      << error;
  EXPECT_EQ(device.audio, 3);
  EXPECT_EQ(device.audioIni, "/tmp/a.ini");
  EXPECT_EQ(device.channelSources, std::vector<int>{1});
  cli::CliOptions defaults;
  ASSERT_EQ(cli::ParseCliOptions({"--server", "h", "--user", "u", "--password-file", "p"}, &defaults, &error), 0);
  EXPECT_EQ(defaults.rate, 48000);
  EXPECT_EQ(defaults.block, 256);
  EXPECT_EQ(defaults.audio, -1);
  EXPECT_EQ(defaults.audioIni, "zarvel.ini");
  EXPECT_FALSE(defaults.catchUpLateUsers);
}

TEST(CliOptions, Refused) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--anonymous", "x"}, "--server is required"},
      {{"--server", "h"}, "give either --user NAME --password-file F or --anonymous NAME"},
      {{"--server", "h", "--user", "u", "--anonymous", "x"}, "give either --user NAME --password-file F or --anonymous NAME"},
      {{"--server", "h", "--user", "u"}, "--user needs --password-file"},
      {{"--server", "h", "--anonymous", "x", "--intervals", "2", "--seconds", "3"}, "give --intervals or --seconds, not both"},
      {{"--server", "h", "--anonymous", "x", "--write-ogg"}, "--write-wav, --write-ogg and --write-log need --record DIR"},
      {{"--server", "h", "--anonymous", "x", "--rate", "44k"}, "--rate must be a whole number from 8000 to 192000"},
      {{"--server", "h", "--anonymous", "x", "--seconds", "-1"}, "--seconds must be a number above 0"},
      {{"--server"}, "--server needs a value"},
      {{"--server", "h", "--anonymous", "x", "--audio", "3", "--channel", "tone:440"}, "with --audio each --channel is input:N"},
      {{"--server", "h", "--anonymous", "x", "--channel", "input:1"}, "input:N needs --audio"},
      {{"--server", "h", "--anonymous", "x", "--audio", "2", "--channel", "input:0"}, "input:N needs N from 1 to 256"},
      {{"--server", "h", "--anonymous", "x", "--loud"}, "unknown option --loud"},
  };
  for (const Case& c : cases) {
    cli::CliOptions o;
    std::string error;
    EXPECT_EQ(cli::ParseCliOptions(c.args, &o, &error), 2) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

namespace {
void WriteWav16(const std::string& path, int rate, int channels, const std::vector<float>& interleaved, bool cutShort) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t data = static_cast<uint32_t>(interleaved.size() * 2);
  out.write("RIFF", 4);
  u32(36 + data);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(data);
  const size_t n = cutShort ? interleaved.size() / 2 : interleaved.size();
  for (size_t i = 0; i < n; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(interleaved[i] * 32767))));
}
}  // namespace

TEST(CliSources, TonesFilesAndSilence) {
  ac::ScratchDir dir;
  std::vector<float> stereo;
  const std::vector<float> tone = ac::Sine(22050, 22050, 300);
  for (float s : tone) {
    stereo.push_back(s);
    stereo.push_back(s);
  }
  WriteWav16(dir.File("loop.wav"), 22050, 2, stereo, false);
  WriteWav16(dir.File("short.wav"), 22050, 2, stereo, true);
  std::ofstream(dir.File("text.wav")) << "not audio";

  struct Case {
    std::string source;
    bool ok;
    int hz;  // dominant frequency at 48000 Hz, 0 = silence
  } cases[] = {
      {"tone:440", true, 440},         {"silence", true, 0},
      {dir.File("loop.wav"), true, 300}, {dir.File("short.wav"), true, 300},
      {"tone:0", false, 0},            {"tone:30000", false, 0},
      {"tone:abc", false, 0},          {dir.File("text.wav"), false, 0},
      {dir.File("missing.wav"), false, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    auto source = cli::MakeSource(c.source, 48000, &error);
    ASSERT_EQ(source != nullptr, c.ok) << c.source << ": " << error;
    if (!source) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    // Two seconds in odd-sized blocks: longer than the file, so it loops.
    std::vector<float> out(96000);
    for (size_t at = 0; at < out.size(); at += 1000) source->Fill(out.data() + at, static_cast<int>(std::min<size_t>(1000, out.size() - at)));
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    if (c.hz == 0) {
      EXPECT_EQ(peak, 0.0f) << c.source;
    } else {
      EXPECT_NEAR(peak, 0.5f, 0.01f) << c.source;
      EXPECT_EQ(ac::DominantFrequency(out, 48000), c.hz) << c.source;
    }
  }
}
