// The session exporter on sessions laid out by hand: interval files encoded
// here, clip logs written here, so that every placement is known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "codec/audiocheck.h"
#include "codec/vorbisencoder.h"
#include "engine/intervallength.h"
#include "tools/export.h"
#include "tools/exportaudio.h"
#include "tools/exportlog.h"
#include "tools/exportproject.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using exporter::ClipLog;
using exporter::ParseClipLog;

namespace {

const char kG1[] = "0123456789abcdef0123456789abcdef";

TEST(ClipLog, WholeLinesOnlyAndNamesAsLogged) {
  const std::string g = kG1;
  const ClipLog log = ParseClipLog("local " + g + " 0\n"                            // before any interval
                                   "interval 5 120.00 8\n"
                                   "user " + g + " \"bob\" 3 \"gtr \"lead\" 2 \"x\"\"\n"  // quotes inside the channel name
                                   "local " + g + " 1\n"
                                   "user ../../../etc/passwd/0123456789abcdef0 \"eve\" 0 \"x\"\n"
                                   "user " + g + " \"eve\" 32 \"x\"\n"  // no such channel index
                                   "bogus line\n"
                                   "interval 6 nan 8\n"  // unreadable: the tempo before it
                                   "user " + g + " \"bob\" 3 \"gtr\"\r\n"
                                   "interval 7 95.00 16\n"
                                   "wavfile \"output_2.wav\" 715827875\n"  // the mix went on in a new file
                                   "end\n"
                                   "interval 8 95.00 1");  // cut short by a crash
  ASSERT_EQ(log.intervals.size(), 3u);
  const exporter::LogInterval& first = log.intervals[0];
  EXPECT_EQ(first.number, 5);
  EXPECT_EQ(first.bpm, 120.0);
  EXPECT_EQ(first.bpi, 8);
  ASSERT_EQ(first.parts.size(), 2u);
  EXPECT_FALSE(first.parts[0].local);
  EXPECT_EQ(first.parts[0].guid, g);
  EXPECT_EQ(first.parts[0].user, "bob");
  EXPECT_EQ(first.parts[0].channel, 3);
  EXPECT_EQ(first.parts[0].channelName, "gtr \"lead\" 2 \"x\"");
  EXPECT_TRUE(first.parts[1].local);
  EXPECT_EQ(first.parts[1].channel, 1);
  EXPECT_EQ(log.intervals[1].number, 6);
  EXPECT_EQ(log.intervals[1].bpm, 120.0);
  ASSERT_EQ(log.intervals[1].parts.size(), 1u);
  EXPECT_EQ(log.intervals[1].parts[0].channelName, "gtr");
  EXPECT_EQ(log.intervals[2].bpi, 16);
  // The early local line, the path, index 32, the bogus line, the bad tempo
  // and the partial last line.
  EXPECT_EQ(log.warnings.size(), 6u);
  for (const std::string& w : log.warnings) SCOPED_TRACE(w);
}

TEST(ClipLog, IntervalLengthsFollowTheEngineClock) {
  EXPECT_EQ(engine::IntervalLength(120, 32, 44100), 705600);
  EXPECT_EQ(engine::IntervalLength(95, 16, 44100), 445642);
  EXPECT_EQ(engine::IntervalLength(100, 16, 48000), 460800);
  // The longest interval a log may name is longer than the clock counts:
  // the clock stopped at its limit, and so does the export.
  EXPECT_EQ(engine::IntervalLength(1, 4096, 192000), INT_MAX);
}

TEST(ExportNames, SafeForEveryFileSystemAndNeverAPath) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"alice - bass", "alice - bass"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {".hidden", "hidden"},
      {"...", "_"},
      {"", "_"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {std::string("tab\there\x01\x7f"), "tab_here__"},
      {"trailing. ", "trailing"},
      {"anonymous:bob@127.0.0.x - tone:440", "anonymous_bob@127.0.0.x - tone_440"},
      {"snö - ä", "snö - ä"},
  };
  for (const auto& c : cases) EXPECT_EQ(exporter::SafeFileName(c.in), c.out) << c.in;
  // Cut at 120 bytes, never inside a UTF-8 sequence.
  const std::string longName = std::string(119, 'x') + "ö";
  EXPECT_EQ(exporter::SafeFileName(longName), std::string(119, 'x'));
}

TEST(ExportOptions, AcceptedAndRefused) {
  exporter::ExportOptions o;
  std::string error;
  ASSERT_EQ(exporter::ParseExportOptions({"s", "--format", "flac", "out", "--rate", "44100"}, &o, &error), 0) << error;
  EXPECT_EQ(o.sessionDir, "s");
  EXPECT_EQ(o.outDir, "out");
  EXPECT_TRUE(o.flac);
  EXPECT_EQ(o.rate, 44100);
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"s"}, "export needs SESSION_DIR and OUT_DIR"},
      {{"s", "o", "x"}, "too many arguments: x"},
      {{"s", "o", "--format", "mp3"}, "--format must be wav or flac"},
      {{"s", "o", "--rate", "4000"}, "--rate must be a whole number from 8000 to 192000"},
      {{"s", "o", "--rate"}, "--rate needs a value"},
      {{"s", "o", "--loud"}, "unknown option --loud"},
  };
  for (const auto& c : cases) {
    exporter::ExportOptions refused;
    std::string why;
    EXPECT_EQ(exporter::ParseExportOptions(c.args, &refused, &why), 2) << c.error;
    EXPECT_EQ(why, c.error);
  }
}

// A session folder written by hand.
class Session {
 public:
  explicit Session(const std::string& dir) : m_dir(dir) {
    for (int i = 0; i < 16; ++i) fs::create_directories(m_dir + "/" + "0123456789abcdef"[i]);
  }
  // A new interval file of a tone, frames long; its ChannelGuid.
  std::string Tone(int rate, double hz, int frames) {
    const std::string guid = NextGuid();
    codec::VorbisStreamEncoder encoder(rate, 1, 64, 1);
    const std::vector<float> tone = ac::Sine(frames, rate, hz);
    const float* planes[1] = {tone.data()};
    encoder.Encode(planes, frames);
    encoder.Finish();
    ac::WriteFile(Path(guid), encoder.Output(), static_cast<size_t>(encoder.OutputAvailable()));
    return guid;
  }
  std::string NextGuid() {
    char hex[33];
    std::snprintf(hex, sizeof hex, "%02x%030d", 0x10 * (m_next % 16) + 0xa, m_next);
    ++m_next;
    return hex;
  }
  std::string Path(const std::string& guid) const { return m_dir + "/" + guid.substr(0, 1) + "/" + guid + ".OGG"; }
  void Log(const std::string& text) const { std::ofstream(m_dir + "/clipsort.log", std::ios::binary) << text; }
  const std::string& Dir() const { return m_dir; }

 private:
  std::string m_dir;
  int m_next = 0;
};

std::vector<std::vector<float>> ReadTrack(const std::string& path, int* rate) {
  const ac::Wav wav = ac::ParseWav(ac::ReadFile(path));
  EXPECT_TRUE(wav.ok) << path;
  EXPECT_EQ(wav.bits, 24) << path;
  *rate = wav.rate;
  return wav.samples;
}

// Largest |x| over [from, to).
float Peak(const std::vector<float>& x, long from, long to) {
  float peak = 0;
  for (long i = from; i < to; ++i) peak = std::max(peak, std::fabs(x[static_cast<size_t>(i)]));
  return peak;
}

TEST(Export, EveryPartAtItsLoggedIntervalAndSilenceElsewhere) {
  ac::ScratchDir scratch;
  Session s(scratch.File("session-1"));
  // 240/4 at 48000 Hz is 48000 frames, 300/4 is 38400.
  const std::string a1 = s.Tone(48000, 440, 48000), a2 = s.Tone(48000, 440, 38400);
  const std::string l1 = s.Tone(48000, 660, 48000), l3 = s.Tone(48000, 660, 38400);
  const std::string longer = s.Tone(48000, 550, 60000);  // more than its interval: cut at the boundary
  const std::string damaged = s.Tone(48000, 440, 38400), empty = s.NextGuid(), missing = s.NextGuid();
  std::vector<unsigned char> bytes = ac::ReadFile(s.Path(damaged));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  ac::WriteFile(s.Path(damaged), bytes.data(), bytes.size());
  ac::WriteFile(s.Path(empty), "", 0);
  s.Log("interval 1 240.00 4\n"
        "user " + a1 + " \"alice\" 0 \"bass\"\n"
        "local " + l1 + " 0\n"
        "interval 2 300.00 4\n"
        "user " + a2 + " \"alice\" 0 \"bass\"\n"
        "user " + longer + " \"../../x\" 1 \"a/b\"\n"
        "interval 3 300.00 4\n"
        "local " + l3 + " 0\n"
        "user " + damaged + " \"alice\" 0 \"bass\"\n"
        "interval 4 300.00 4\n"
        "user " + empty + " \"alice\" 0 \"bass\"\n"
        "local " + missing + " 1\n"  // a channel none of whose files were kept
        "interval 5 300.00 4\n"
        "user " + missing + " \"alice\" 0 \"bass\"\n"
        "interval 6 300.00 4\n"
        "user " + a1 + " \"alice\" 0 \"b");  // cut short
  exporter::ExportOptions o;
  o.sessionDir = s.Dir();
  o.outDir = scratch.File("out");
  const exporter::ExportResult r = exporter::RunExport(o);
  ASSERT_EQ(r.exitCode, 0) << r.error;
  EXPECT_EQ(r.rate, 48000);
  EXPECT_EQ(r.intervalStart, (std::vector<long>{0, 48000, 86400, 124800, 163200, 201600}));
  EXPECT_EQ(r.frames, 240000);
  EXPECT_EQ(r.files, (std::vector<std::string>{"local - 0.wav", "alice - bass.wav", "_.._x - a_b.wav"}));
  // The damaged, the empty and the missing file, and the partial line.
  EXPECT_EQ(r.warnings.size(), 4u);
  for (const std::string& w : r.warnings) SCOPED_TRACE(w);
  // Nothing escaped the output folder.
  for (const auto& e : fs::directory_iterator(scratch.Path()))
    EXPECT_TRUE(e.path().filename() == "out" || e.path().filename() == "session-1") << e.path();

  struct Expect {
    std::string file;
    std::vector<std::string> byInterval;  // "" = silence
  } expects[] = {
      {"local - 0.wav", {l1, "", l3, "", "", ""}},
      {"alice - bass.wav", {a1, a2, "", "", "", ""}},
      {"_.._x - a_b.wav", {"", longer, "", "", "", ""}},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.file);
    int rate = 0;
    const std::vector<std::vector<float>> track = ReadTrack(o.outDir + "/" + e.file, &rate);
    ASSERT_EQ(track.size(), 1u);
    ASSERT_EQ(track[0].size(), static_cast<size_t>(r.frames));
    for (size_t k = 0; k < r.intervalStart.size(); ++k) {
      const long from = r.intervalStart[k], to = k + 1 < r.intervalStart.size() ? r.intervalStart[k + 1] : r.frames;
      if (e.byInterval[k].empty()) {
        EXPECT_EQ(Peak(track[0], from, to), 0.0f) << "interval " << k + 1;
        continue;
      }
      // Sample for sample the decoded file, from the interval's first frame.
      const exporter::DecodedInterval d = exporter::DecodeIntervalFile(s.Path(e.byInterval[k]));
      ASSERT_TRUE(d.problem.empty());
      float worst = 0;
      for (long i = from; i < to; ++i) {
        const size_t j = static_cast<size_t>(i - from);
        const float want = j < d.frames[0].size() ? d.frames[0][j] : 0.0f;
        worst = std::max(worst, std::fabs(track[0][static_cast<size_t>(i)] - want));
      }
      EXPECT_LT(worst, 2.0f / 8388607) << "interval " << k + 1;
    }
  }

  // The project files open every track at 0.
  const std::vector<unsigned char> lofBytes = ac::ReadFile(o.outDir + "/session-1.lof");
  const std::string lof(lofBytes.begin(), lofBytes.end());
  const std::vector<unsigned char> rppBytes = ac::ReadFile(o.outDir + "/session-1.rpp");
  const std::string rpp(rppBytes.begin(), rppBytes.end());
  for (const std::string& f : r.files) {
    EXPECT_NE(lof.find("file \"" + f + "\" offset 0\n"), std::string::npos) << lof;
    EXPECT_NE(rpp.find("FILE \"" + f + "\""), std::string::npos) << rpp;
  }
  EXPECT_NE(rpp.find("LENGTH 5.000000"), std::string::npos) << rpp;
}

TEST(Export, ResampledIntervalsStartOnTheirBoundary) {
  ac::ScratchDir scratch;
  Session s(scratch.File("s"));
  // A file at 44100 Hz and one at 48000 Hz on one track, exported at 32000.
  const std::string a = s.Tone(44100, 440, 44100), b = s.Tone(48000, 440, 48000);
  s.Log("interval 1 240.00 4\ninterval 2 240.00 4\nuser " + a + " \"u\" 0 \"c\"\n"
        "interval 3 240.00 4\ninterval 4 240.00 4\nuser " + b + " \"u\" 0 \"c\"\n");
  exporter::ExportOptions o;
  o.sessionDir = s.Dir();
  o.outDir = scratch.File("out");
  o.rate = 32000;
  const exporter::ExportResult r = exporter::RunExport(o);
  ASSERT_EQ(r.exitCode, 0) << r.error;
  EXPECT_EQ(r.frames, 4 * 32000);
  int rate = 0;
  const std::vector<float> track = ReadTrack(o.outDir + "/u - c.wav", &rate)[0];
  EXPECT_EQ(rate, 32000);
  ASSERT_EQ(track.size(), 4u * 32000);
  for (long start : {32000L, 96000L}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(Peak(track, start - 32000, start), 0.0f);
    // In phase with the tone as it was played from the boundary on: a start
    // a few source frames off is a quarter of the amplitude off.
    double err = 0;
    for (long i = 0; i < 2000; ++i) {
      const double want = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 32000);
      err += std::pow(track[static_cast<size_t>(start + i)] - want, 2);
    }
    EXPECT_LT(std::sqrt(err / 2000), 0.03);
    EXPECT_NEAR(Peak(track, start, start + 256), 0.5f, 0.05f);
    EXPECT_NEAR(Peak(track, start + 31000, start + 32000), 0.5f, 0.05f);  // the whole interval, at the right pitch
    EXPECT_EQ(ac::DominantFrequency(std::vector<float>(track.begin() + start, track.begin() + start + 32000), 32000), 440);
  }
}

TEST(Export, ASessionWithoutALogIsAClearError) {
  ac::ScratchDir scratch;
  exporter::ExportOptions o;
  o.sessionDir = scratch.File("nothing");
  o.outDir = scratch.File("out");
  exporter::ExportResult r = exporter::RunExport(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.error, "cannot read " + o.sessionDir + "/clipsort.log");
  Session s(scratch.File("s"));
  s.Log("end\n");
  o.sessionDir = s.Dir();
  r = exporter::RunExport(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.error, "the clip log of " + s.Dir() + " names no interval");
}

}  // namespace
