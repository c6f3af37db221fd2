/*
 * Tests two parts of the command-line client without starting the program or a server:
 * ParseCliOptions, which turns arguments into a CliOptions and answers 0, or 2 with an error text,
 * and MakeSource, which turns a channel's source name into an object that fills sample blocks. The
 * source tests write small WAV files into a scratch folder, open them at 48000 Hz, pull samples
 * with Fill and check loudness, frequency or single samples. The WAV writers build their headers
 * by hand, so that short files, extra chunks and several sample formats can be produced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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
  // Without --audio the two sources are numbered 0 and 1 in the order given; with it, as checked
  // below, input:2 becomes 1, the input's number counted from zero.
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
  // -1 is what remains when --audio is not given; as a typed value it is refused, so the two
  // cannot be confused.
  EXPECT_EQ(defaults.audio, -1);
  EXPECT_EQ(defaults.audioIni, "zarvel.ini");
  EXPECT_FALSE(defaults.catchUpLateUsers);
  cli::CliOptions joined;
  // The joined form --name=value must give the same result as two separate arguments, and may be
  // mixed with it in one call.
  ASSERT_EQ(cli::ParseCliOptions({"--server=h:2050", "--anonymous", "x", "--rate=44100", "-h"}, &joined, &error), 0) << error;
  EXPECT_EQ(joined.server, "h:2050");
  EXPECT_EQ(joined.rate, 44100);
  EXPECT_TRUE(joined.help);
}

TEST(CliOptions, ServerAddresses) {
  struct Case {
    const char* server;
    bool ok;
  } cases[] = {
      {"jam.example", true}, {"10.0.0.2:2050", true}, {"h:1", true},       {"h:65535", true}, {"h:02050", true},
      {"h:0", false},        {"h:65536", false},      {"h:2o5", false},    {"h:", false},     {"h:+80", false},
      {"h:-1", false},       {"h: 80", false},        {"h:8080 ", false},  {":2050", false},  {"h:99999999999", false},
      {"h:80:81", false},    {"", false},
  };
  for (const Case& c : cases) {
    cli::CliOptions o;
    std::string error;
    EXPECT_EQ(cli::ParseCliOptions({"--server", c.server, "--anonymous", "x"}, &o, &error), c.ok ? 0 : 2) << c.server;
    if (c.ok) {
      // The text is kept as typed: "h:02050" passes the port check with its leading zero and is
      // stored with it.
      EXPECT_EQ(o.server, c.server);
    } else {
      EXPECT_EQ(error, "--server must be HOST or HOST:PORT with a PORT from 1 to 65535") << c.server;
    }
  }
}

// A settings file given by the user is looked for where the user is, not in
// the settings folder (where the default "zarvel.ini" lives).
TEST(CliOptions, AudioSettingsFileIsRelativeToTheCurrentFolder) {
  struct Case {
    const char* given;
    const char* used;
  } cases[] = {{"my.ini", "./my.ini"}, {"sub/my.ini", "sub/my.ini"}, {"/etc/zarvel/a.ini", "/etc/zarvel/a.ini"}};
  for (const Case& c : cases) {
    cli::CliOptions o;
    std::string error;
    ASSERT_EQ(cli::ParseCliOptions({"--server", "h", "--anonymous", "x", "--audio", "2", "--audio-ini", c.given}, &o, &error), 0)
        << error;
    // Only a bare name gains "./", which sets it apart from the default "zarvel.ini"; a path that
    // already holds a slash stays as it is.
    EXPECT_EQ(o.audioIni, c.used);
  }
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
      {{"--server", "h", "--anonymous", "x", "--audio", "-1"}, "--audio must be 0, 1, 2 or 3"},
      {{"--server", "h", "--anonymous", "x", "--audio", "4"}, "--audio must be 0, 1, 2 or 3"},
      {{"--server", "h", "--anonymous", "x", "--audio", "x"}, "--audio must be 0, 1, 2 or 3"},
  };
  for (const Case& c : cases) {
    cli::CliOptions o;
    std::string error;
    EXPECT_EQ(cli::ParseCliOptions(c.args, &o, &error), 2) << c.error;
    // Comparing the whole text also fixes which complaint wins when several apply: --user with
    // --anonymous lacks a password file too, yet the answer is about choosing one of the two.
    EXPECT_EQ(error, c.error);
  }
}

namespace {
// Writes a 16-bit PCM file from samples between -1 and 1. With cutShort the header still claims
// the full length but only the first half of the samples follows: 22050 stereo frames claim 88200
// bytes and leave 44100.
void WriteWav16(const std::string& path, int rate, int channels, const std::vector<float>& interleaved, bool cutShort) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t data = static_cast<uint32_t>(interleaved.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's head make 36.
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
  // One second at 300 Hz is 300 whole cycles, and the half left in the short file is 150, so
  // neither has a jump at the loop's seam that would disturb the measured peak or frequency.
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
      // This also proves the rate conversion: 22050 Hz samples played unconverted at 48000 Hz
      // would sound at about 653 Hz instead of 300.
      EXPECT_EQ(ac::DominantFrequency(out, 48000), c.hz) << c.source;
    }
  }
}

namespace {
// A WAV file of `frames` frames at 48000 Hz whose every channel carries the
// sample sequence `mono`, in the given format; other chunks before the
// format (one of odd size, padded) as other programs write them.
void WriteWavAs(const std::string& path, int format, int bits, int channels, const std::vector<float>& mono) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(mono.size() * channels * (bits / 8));
  const bool extensible = format == 0xFFFE;
  out.write("RIFF", 4);
  u32(4 + 16 + (extensible ? 48 : 24) + 8 + bytes);
  out.write("WAVE", 4);
  out.write("LIST", 4);
  // The size counts 3 bytes without the pad, so a reader that moves on by the size alone lands on
  // the pad byte and misses the format chunk.
  u32(3);
  out.write("abc\0", 4);  // 3 bytes and the pad byte
  out.write("fmt ", 4);
  u32(extensible ? 40 : 16);
  u16(static_cast<uint16_t>(format));
  u16(static_cast<uint16_t>(channels));
  u32(48000);
  u32(static_cast<uint32_t>(48000 * channels * bits / 8));
  u16(static_cast<uint16_t>(channels * bits / 8));
  u16(static_cast<uint16_t>(bits));
  if (extensible) {
    // Counts the bytes still to come in the format chunk: 2 for the valid bits, 4 for the channel
    // mask and 16 for the subformat, whose first two bytes are written apart from the other 14.
    // With the 16 basic bytes and this field itself that makes 40.
    u16(22);
    u16(static_cast<uint16_t>(bits));
    u32(3);
    u16(1);  // PCM
    out.write("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
  }
  out.write("data", 4);
  u32(bytes);
  for (float s : mono) {
    for (int c = 0; c < channels; ++c) {
      // Float samples go out as 4 bytes whatever bits says, so format 3 must be given with 32 bits
      // or the header and the data disagree.
      if (format == 3) {
        out.write(reinterpret_cast<const char*>(&s), 4);
      } else if (bits == 8) {
        // 8-bit WAV samples are unsigned with silence at 128: 0.5 gives 64 + 128 = 192.
        out.put(static_cast<char>(std::lround(s * 127) + 128));
      } else {
        // The factor is the format's largest value, 32767 for 16 bits. For 32 bits it rounds to
        // 2^31 as a float, so samples must stay below 1 to fit the int32_t.
        const int32_t v = static_cast<int32_t>(std::lround(s * ((1u << (bits - 1)) - 1)));
        out.write(reinterpret_cast<const char*>(&v), bits / 8);  // little-endian low bytes
      }
    }
  }
}
}  // namespace

// Every sample format read through pieces of the file and across its end:
// at the device's own rate the source gives the file's samples in order,
// again and again.
TEST(CliSources, WavFormatsStreamInOrderAndLoop) {
  ac::ScratchDir dir;
  const std::vector<float> mono = ac::Sine(5000, 48000, 440);  // longer than one piece read
  struct Case {
    const char* name;
    int format, bits, channels;
    // The allowance is a little more than one step of each integer format, which is about 1/127
    // for 8 bits and 0.00003 for 16; float samples must come back exactly.
    float tolerance;
  } cases[] = {
      {"u8", 1, 8, 1, 1.0f / 100}, {"s16", 1, 16, 2, 1e-4f}, {"s24", 1, 24, 3, 1e-6f},
      {"s32", 1, 32, 2, 1e-6f},    {"f32", 3, 32, 1, 0.0f},  {"ext24", 0xFFFE, 24, 2, 1e-6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".wav");
    WriteWavAs(path, c.format, c.bits, c.channels, mono);
    std::string error;
    auto source = cli::MakeSource(path, 48000, &error);
    ASSERT_NE(source, nullptr) << error;
    std::vector<float> out(12345);
    for (size_t at = 0; at < out.size(); at += 1000)
      source->Fill(out.data() + at, static_cast<int>(std::min<size_t>(1000, out.size() - at)));
    int wrong = 0;
    // 12345 samples are two passes of 5000 and 2345 of a third, so the last one is compared with
    // mono[2344]. The tone does not end on a whole cycle, so a sample lost or doubled at the seam
    // shifts all that follow and shows up in the count.
    for (size_t i = 0; i < out.size(); ++i) wrong += std::fabs(out[i] - mono[i % mono.size()]) > c.tolerance;
    EXPECT_EQ(wrong, 0);
  }
}

// A file cut down to its header while it plays: what was read plays out,
// then silence, and the source never spins looking for more.
TEST(CliSources, AWavThatLosesItsDataFallsSilent) {
  ac::ScratchDir dir;
  const std::string path = dir.File("going.wav");
  WriteWavAs(path, 1, 16, 1, ac::Sine(20000, 48000, 440));
  std::string error;
  auto source = cli::MakeSource(path, 48000, &error);
  ASSERT_NE(source, nullptr) << error;
  std::vector<float> out(48000);
  // A first block is taken while the file is whole, so the source is already reading when its data
  // disappears.
  source->Fill(out.data(), 256);
  std::error_code ec;
  std::filesystem::resize_file(path, 44, ec);
  ASSERT_FALSE(ec) << ec.message();
  source->Fill(out.data(), static_cast<int>(out.size()));
  float tail = 0;
  // At most 20000 - 256 = 19744 samples of the first pass were still due, so whatever had been
  // read before the cut is played out by 24000 and the rest must be exactly zero.
  for (size_t i = 24000; i < out.size(); ++i) tail = std::max(tail, std::fabs(out[i]));
  EXPECT_EQ(tail, 0.0f);
}
