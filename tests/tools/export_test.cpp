// The session exporter on sessions laid out by hand (exportsession.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "codec/audiocheck.h"
#include "engine/intervallength.h"
#include "tools/export.h"
#include "tools/exportaudio.h"
#include "tools/exportlog.h"
#include "tools/exportproject.h"
#include "engine/wavfilewriter.h"
#include "platform/files.h"
#include "tests/tools/exportsession.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using exporter::ClipLog;
using exporter::ParseClipLog;
using exporttest::Session;

namespace {

// 32 hex digits, a form the parser accepts. ParseClipLog is given only text, so no file of this
// name has to exist.
const char kG1[] = "0123456789abcdef0123456789abcdef";

TEST(ClipLog, WholeLinesOnlyAndNamesAsLogged) {
  const std::string g = kG1;
  // Part lines belong to the interval line last read before them. The wavfile and end lines add
  // neither an interval nor a warning.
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
  // Interval 8 is not among them. Its line has no newline, so the 1 at its end may be the start of
  // a longer number, such as 16, and cannot be relied on.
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
  // The name runs from its opening quote to the last quote on the line. Stopping at the next quote
  // would give "gtr " and leave the rest over.
  EXPECT_EQ(first.parts[0].channelName, "gtr \"lead\" 2 \"x\"");
  EXPECT_TRUE(first.parts[1].local);
  EXPECT_EQ(first.parts[1].channel, 1);
  EXPECT_EQ(log.intervals[1].number, 6);
  // The interval with the tempo nan is still opened, under its own number and with the 120 BPM of
  // interval 5. Dropping it would hand its part to interval 5 and move everything after it.
  EXPECT_EQ(log.intervals[1].bpm, 120.0);
  ASSERT_EQ(log.intervals[1].parts.size(), 1u);
  // The line ended in \r\n; the carriage return is not part of the name.
  EXPECT_EQ(log.intervals[1].parts[0].channelName, "gtr");
  EXPECT_EQ(log.intervals[2].bpi, 16);
  // The early local line, the path, index 32, the bogus line, the bad tempo
  // and the partial last line.
  EXPECT_EQ(log.warnings.size(), 6u);
  for (const std::string& w : log.warnings) SCOPED_TRACE(w);
}

TEST(ClipLog, IntervalLengthsFollowTheEngineClock) {
  EXPECT_EQ(engine::IntervalLength(120, 32, 44100), 705600);
  // 16 beats at 95 BPM are 16 × 60 / 95 = 10.10526 s, or 445642.1 frames at 44100 Hz: the fraction
  // is dropped.
  EXPECT_EQ(engine::IntervalLength(95, 16, 44100), 445642);
  EXPECT_EQ(engine::IntervalLength(100, 16, 48000), 460800);
  // Longer than a sample position counts: the clock stops at its limit.
  EXPECT_EQ(engine::IntervalLength(1, 4096, 1000000), INT_MAX);
}

TEST(ClipLog, IntervalsNoServerMakesAreCutAndFloodsOfBadLinesCounted) {
  std::string text = "interval 1 1.00 4096\ninterval 2 120.00 32\n";
  for (int i = 0; i < 1000; ++i) text += "junk\n";
  const ClipLog log = ParseClipLog(text);
  ASSERT_EQ(log.intervals.size(), 2u);
  // 4096 beats at 1 BPM would be 245760 s. The cut to 3072 s shows in the length, 24576000 frames
  // at 8000 Hz, while the log keeps the interval itself.
  EXPECT_EQ(exporter::IntervalLength(log.intervals[0], 8000), 3072L * 8000);
  EXPECT_EQ(exporter::IntervalLength(log.intervals[1], 44100), 705600);
  // 1001 lines deserve a warning, the cut interval and 1000 of junk. The first 100 are kept in
  // full and one closing line counts the other 901.
  ASSERT_EQ(log.warnings.size(), 101u);
  EXPECT_EQ(log.warnings[0],
            "clip log line 1: an interval of 4096 beats at 1.00 BPM is longer than a server can make one; cut to 3072 s");
  EXPECT_EQ(log.warnings[99], "clip log line 101: unknown line, left out");
  EXPECT_EQ(log.warnings[100], "and 901 more clip log lines like these");
}

TEST(ExportResample, TheSameWhateverPiecesTheSourceComesIn) {
  const int n = 10007;
  const std::vector<float> src = ac::Sine(n, 44100, 440);
  // Two rates below the source's, the source's own, and one above it.
  for (int rate : {8000, 32000, 44100, 96000}) {
    SCOPED_TRACE(rate);
    // Pushes the source in pieces whose sizes go round cuts, the last one shortened to what is
    // left, and returns all the output. Each run has a new Resampler, so no position carries over
    // from the run before.
    auto run = [&](const std::vector<int>& cuts) {
      std::vector<float> out;
      exporter::Resampler resampler(44100, rate);
      // The sink appends, so it does not matter over how many calls the output is spread.
      const exporter::FrameSink sink = [&](const float* const* planes, int channels, int frames) {
        EXPECT_EQ(channels, 1);
        out.insert(out.end(), planes[0], planes[0] + frames);
      };
      for (size_t at = 0, i = 0; at < src.size(); ++i) {
        const int frames = std::min(cuts[i % cuts.size()], static_cast<int>(src.size() - at));
        const float* planes[1] = {src.data() + at};
        resampler.Push(planes, 1, frames, sink);
        at += static_cast<size_t>(frames);
      }
      // Finish comes after the last Push and into the same sink, so that whatever it still gives
      // lands at the end of the output.
      resampler.Finish(sink);
      return out;
    };
    const std::vector<float> whole = run({n});
    // Exact equality, not closeness. Pieces of a single frame put a boundary between the two
    // source frames an output frame is interpolated from, where a lost or repeated frame would
    // show.
    EXPECT_EQ(run({1, 2, 3, 4096, 7, 1000}), whole);
    // Output frame i reads source position i × 44100 / rate, up to the last
    // source frame.
    const double step = 44100.0 / rate;
    // For 8000 Hz the step is 5.5125, and 10007 / 5.5125 = 1815.3 gives 1816 frames. The last,
    // number 1815, reads position 10005.19, still inside the source.
    ASSERT_EQ(whole.size(), static_cast<size_t>(std::ceil(n / step)));
    for (size_t i = 0; i < whole.size(); ++i) {
      const double pos = static_cast<double>(i) * step;
      const auto k = static_cast<size_t>(pos);
      const double f = pos - static_cast<double>(k);
      // Computed in double and rounded to float once, since the comparison is exact. When
      // upsampling, the last positions lie past the last source frame: at 96000 Hz frame 21783
      // reads 10006.57, so both neighbours are frame 10006 and its value is held.
      const float want = static_cast<float>((1 - f) * src[k] + f * src[std::min(k + 1, src.size() - 1)]);
      ASSERT_EQ(whole[i], want) << i;
    }
  }
}

TEST(ExportNames, SafeForEveryFileSystemAndNeverAPath) {
  const struct {
    // Leading dots and trailing dots and spaces are dropped, and each unsuitable character becomes
    // one underscore. "../../etc/passwd" loses its first two dots, then its slashes turn into
    // "_.._etc_passwd". A name with nothing left becomes "_".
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
      {"x\xE2\x80\xAEvaw.exe \xC2\x9B\x9B", "x_vaw.exe __"},
  };
  for (const auto& c : cases) EXPECT_EQ(exporter::SafeFileName(c.in), c.out) << c.in;
  // Cut at 120 bytes, never inside a UTF-8 sequence.
  const std::string longName = std::string(119, 'x') + "ö";
  // The ö takes two bytes, the 120th and the 121st. The limit falls between them, so the whole
  // letter goes and 119 bytes stay.
  EXPECT_EQ(exporter::SafeFileName(longName), std::string(119, 'x'));
}

TEST(ExportOptions, AcceptedAndRefused) {
  exporter::ExportOptions o;
  std::string error;
  // Options may stand before, between and after the two folders, which are told apart by their
  // order alone.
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
    // Wrong usage gives 2, distinct from the 1 of an export that was started and failed.
    EXPECT_EQ(exporter::ParseExportOptions(c.args, &refused, &why), 2) << c.error;
    EXPECT_EQ(why, c.error);
  }
}

// One vector of samples per channel, and the file's rate in *rate. The checks are EXPECT because
// gtest's ASSERT can only be used in a function that returns void.
std::vector<std::vector<float>> ReadTrack(const std::string& path, int* rate) {
  const ac::Wav wav = ac::ParseWav(ac::ReadFile(path));
  EXPECT_TRUE(wav.ok) << path;
  EXPECT_EQ(wav.bits, 24) << path;
  *rate = wav.rate;
  return wav.samples;
}

// Leaves the rate, the format and the file size limit at their defaults. With no rate asked for,
// the export takes it from the recordings.
exporter::ExportOptions Options(const std::string& session, const std::string& out) {
  exporter::ExportOptions o;
  o.sessionDir = session;
  o.outDir = out;
  return o;
}

// Largest |x| over [from, to).
float Peak(const std::vector<float>& x, long from, long to) {
  // The caller keeps the range within x; it is not checked. An empty range gives 0, which the
  // tests rely on for an interval of no length.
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
  // Three ways for a part to have no sound: a file overwritten with nonsense, a file of no bytes,
  // and a guid for which no file is ever made.
  const std::string damaged = s.Tone(48000, 440, 38400), empty = s.NextGuid(), missing = s.NextGuid();
  std::vector<unsigned char> bytes = ac::ReadFile(s.Path(damaged));
  // The size stays the same but nothing of the encoded stream is left, so only decoding can show
  // the damage.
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
  const exporter::ExportOptions o = Options(s.Dir(), scratch.File("out"));
  const exporter::ExportResult r = exporter::RunExport(o);
  ASSERT_EQ(r.exitCode, 0) << r.error;
  EXPECT_EQ(r.rate, 48000);
  // Each start is the sum of the lengths before it: 48000 for interval 1, then 38400 for each of
  // the next four.
  EXPECT_EQ(r.intervalStart, (std::vector<long>{0, 48000, 86400, 124800, 163200, 201600}));
  // The last interval holds nothing recorded: the session ends where it begins.
  EXPECT_EQ(r.frames, 201600);
  // Local channels come first, although alice's line precedes theirs in the log; users follow in
  // the order they appear. The local channel 1 gets no file, as it has nothing to hold.
  EXPECT_EQ(r.files, (std::vector<std::string>{"local - 0.wav", "alice - bass.wav", "_.._x - a_b.wav"}));
  // The damaged, the empty and the missing file, the one longer than its
  // interval, and the partial line.
  EXPECT_EQ(r.warnings.size(), 5u);
  for (const std::string& w : r.warnings) SCOPED_TRACE(w);
  // Nothing escaped the output folder.
  for (const auto& e : fs::directory_iterator(scratch.Path()))
    EXPECT_TRUE(e.path().filename() == "out" || e.path().filename() == "session-1") << e.path();

  // What one track should contain: for each interval the guid of the file heard there.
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
    // Each track spans the whole session, silence included, so that all of them line up when
    // opened at 0.
    ASSERT_EQ(track[0].size(), static_cast<size_t>(r.frames));
    for (size_t k = 0; k < r.intervalStart.size(); ++k) {
      // An interval ends where the next begins, the last one at the end of the session. Interval 6
      // runs from 201600 to 201600 and so compares nothing.
      const long from = r.intervalStart[k], to = k + 1 < r.intervalStart.size() ? r.intervalStart[k + 1] : r.frames;
      if (e.byInterval[k].empty()) {
        EXPECT_EQ(Peak(track[0], from, to), 0.0f) << "interval " << k + 1;
        continue;
      }
      // Sample for sample the decoded file, from the interval's first frame.
      std::string problem;
      const std::vector<float> want0 = exporttest::DecodeWhole(s.Path(e.byInterval[k]), 48000, &problem);
      ASSERT_EQ(problem, "");
      float worst = 0;
      for (long i = from; i < to; ++i) {
        const size_t j = static_cast<size_t>(i - from);
        // A file shorter than its interval is followed by silence. Of a longer one only the start
        // is compared: 38400 of the 60000 frames.
        const float want = j < want0.size() ? want0[j] : 0.0f;
        worst = std::max(worst, std::fabs(track[0][static_cast<size_t>(i)] - want));
      }
      // 1 / 8388607 is one step of a 24-bit sample, so rounding passes and a shift by a frame does
      // not.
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
  // 201600 frames at 48000 Hz are 4.2 s.
  EXPECT_NE(rpp.find("LENGTH 4.200000"), std::string::npos) << rpp;
}

TEST(Export, ResampledIntervalsStartOnTheirBoundary) {
  ac::ScratchDir scratch;
  Session s(scratch.File("s"));
  // A file at 44100 Hz and one at 48000 Hz on one track, exported at 32000.
  const std::string a = s.Tone(44100, 440, 44100), b = s.Tone(48000, 440, 48000);
  // Each interval is four beats at 240 BPM, one second. Intervals 1 and 3 have no part, so at
  // 32000 Hz the two tones start at frames 32000 and 96000 with silence before them.
  s.Log("interval 1 240.00 4\ninterval 2 240.00 4\nuser " + a + " \"u\" 0 \"c\"\n"
        "interval 3 240.00 4\ninterval 4 240.00 4\nuser " + b + " \"u\" 0 \"c\"\n");
  exporter::ExportOptions o = Options(s.Dir(), scratch.File("out"));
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
    // 2000 frames are 62.5 ms, 27.5 periods of the tone.
    for (long i = 0; i < 2000; ++i) {
      const double want = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 32000);
      err += std::pow(track[static_cast<size_t>(start + i)] - want, 2);
    }
    // A start one source frame off at 44100 Hz gives an error of about 0.022, two frames off about
    // 0.044. The bound lies between them.
    EXPECT_LT(std::sqrt(err / 2000), 0.03);
    // 256 frames hold three and a half periods, enough to reach the full 0.5: the tone must not
    // fade in after the silence.
    EXPECT_NEAR(Peak(track, start, start + 256), 0.5f, 0.05f);
    EXPECT_NEAR(Peak(track, start + 31000, start + 32000), 0.5f, 0.05f);  // the whole interval, at the right pitch
    // A file taken for one of the wrong rate would be off in pitch: 44100 Hz read as 48000 Hz
    // turns 440 Hz into 479.
    EXPECT_EQ(ac::DominantFrequency(std::vector<float>(track.begin() + start, track.begin() + start + 32000), 32000), 440);
  }
}

// The folder names are UTF-8 on every system: on Windows they reach the
// system as the letters they are, not in the ANSI code page.
TEST(Export, IntoAFolderNamedInAnyLetters) {
  ac::ScratchDir scratch;
  Session s(scratch.File("s"));
  const std::string a = s.Tone(48000, 440, 48000);
  s.Log("interval 1 240.00 4\ninterval 2 240.00 4\nuser " + a + " \"u\" 0 \"c\"\n");
  const std::string out = scratch.File("ausgabe-\xc3\xa4\xe6\x97\xa5");  // "ausgabe-" a-umlaut, the sun sign
  const exporter::ExportResult r = exporter::RunExport(Options(s.Dir(), out));
  ASSERT_EQ(r.exitCode, 0) << r.error;
  // The project files take their name from the session folder, here "s".
  for (const char* name : {"u - c.wav", "s.lof", "s.rpp"})
    EXPECT_TRUE(fs::is_regular_file(platform::PathFromUtf8(out + "/" + name))) << name;
  // ListFolder gives no promise of order here, hence the sort. A name converted wrongly would
  // appear in this list in place of the right one, or beside it.
  std::vector<std::string> names = platform::ListFolder(scratch.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ausgabe-\xc3\xa4\xe6\x97\xa5", "s"}));
}

TEST(Export, ASessionWithoutALogIsAClearError) {
  ac::ScratchDir scratch;
  // The session folder is never made, so its log cannot be read.
  exporter::ExportOptions o = Options(scratch.File("nothing"), scratch.File("out"));
  exporter::ExportResult r = exporter::RunExport(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.error, "cannot read " + o.sessionDir + "/clipsort.log");
  Session s(scratch.File("s"));
  // This log can be read but holds no interval, which must give a different message from a missing
  // one.
  s.Log("end\n");
  o.sessionDir = s.Dir();
  r = exporter::RunExport(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.error, "the clip log of " + s.Dir() + " names no interval");
}

// Whatever already has an output's name, a link to a file of the user's
// elsewhere above all, is left as it is: the export refuses before it
// writes anything.
TEST(Export, NeverWritesThroughWhatIsAtItsOutputNames) {
  ac::ScratchDir scratch;
  Session s(scratch.File("s"));
  const std::string a = s.Tone(8000, 440, 8000);
  s.Log("interval 1 240.00 4\nuser " + a + " \"u\" 0 \"c\"\n");
  const std::string victim = scratch.File("victim");
  // A dangling link needs its own case: a check that follows links finds nothing there, yet
  // opening it for writing would create the file it points to. A hard link looks like any plain
  // file, but emptying it would empty the victim too.
  enum Kind { kLink, kDanglingLink, kHardLink, kPlainFile };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"u - c.wav", kLink}, {"s.lof", kLink}, {"s.rpp", kLink}, {"s.lof", kDanglingLink},
      {"u - c.wav", kHardLink}, {"s.rpp", kPlainFile},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
    // Written afresh for each case, so that damage done in one does not carry into the next.
    scratch.Write("victim", "precious");
    // A new output folder each time, as a file left by an earlier case would cause the refusal by
    // itself.
    const std::string out = scratch.File("out" + std::to_string(++n)), at = out + "/" + c.name;
    const std::string madeOutside = scratch.File("made" + std::to_string(n));
    fs::create_directories(out);
    if (c.kind == kLink) fs::create_symlink(victim, at);
    if (c.kind == kDanglingLink) fs::create_symlink(madeOutside, at);
    if (c.kind == kHardLink) fs::create_hard_link(victim, at);
    if (c.kind == kPlainFile) ac::WriteFile(at, "mine", 4);
    const exporter::ExportResult r = exporter::RunExport(Options(s.Dir(), out));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.error, at + " already exists; the export writes only new files (remove it, or choose another OUT_DIR)");
    EXPECT_TRUE(scratch.Read("victim") == "precious") << "written through the link";
    // symlink_status looks at the name itself without following it, so anything at all created
    // there would be found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(madeOutside)));
    if (c.kind == kPlainFile) {
      EXPECT_EQ(scratch.ReadPath(at), "mine");
    }
    // Nothing else was left in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    // Only the planted entry is left. For s.rpp this means all output names are checked before the
    // first track is written, otherwise "u - c.wav" would be here too.
    EXPECT_EQ(names, std::vector<std::string>{c.name});
  }
}

// A track too long for one file goes on in the next of a series, each file a
// whole number of seconds long, and both projects place every file where it
// begins. The limit is lowered here; a real one takes 4 GiB of silence.
TEST(Export, ATrackTooLongForOneFileGoesOnInTheNext) {
  ac::ScratchDir scratch;
  Session s(scratch.File("s"));
  // Each tone lasts 10 s, the length of one interval of ten beats at 60 BPM. The track of c has no
  // part in interval 2 and is silent there.
  const std::string a = s.Tone(8000, 440, 80000), b = s.Tone(8000, 550, 80000), c = s.Tone(8000, 660, 80000);
  // "u - c_2" is the name of the second file of "u - c": it takes another.
  s.Log("interval 1 60.00 10\nuser " + a + " \"u\" 0 \"c\"\nuser " + c + " \"u\" 1 \"c_2\"\n"
        "interval 2 60.00 10\nuser " + b + " \"u\" 0 \"c\"\n");
  // The same session is exported without the limit first, as the reference the split files are
  // joined and compared with.
  exporter::ExportOptions o = Options(s.Dir(), scratch.File("whole"));
  const exporter::ExportResult whole = exporter::RunExport(o);
  ASSERT_EQ(whole.exitCode, 0) << whole.error;
  ASSERT_EQ(whole.frames, 160000);
  o.outDir = scratch.File("split");
  // 44 bytes of header, then seven seconds of 8000 frames at 3 bytes. The 2999 bytes over would
  // hold 999 more frames, but not the 24000 bytes of another second, so they stay unused.
  o.maxFileBytes = 44 + 7 * 8000 * 3 + 2999;  // seven seconds and a bit
  const exporter::ExportResult split = exporter::RunExport(o);
  ASSERT_EQ(split.exitCode, 0) << split.error;
  // Counts tracks, not files: two tracks here in six files.
  EXPECT_EQ(split.trackCount, 2u);
  // The first track takes "u - c_2" for its second file, so the track of that name becomes "u -
  // c_2 (2)", and its own series numbers follow that. Without a split there is no clash and it
  // keeps its plain name.
  const std::vector<std::string> files = {"u - c.wav",         "u - c_2.wav",         "u - c_3.wav",
                                          "u - c_2 (2).wav", "u - c_2 (2)_2.wav", "u - c_2 (2)_3.wav"};
  EXPECT_EQ(split.files, files);
  EXPECT_EQ(whole.files, (std::vector<std::string>{"u - c.wav", "u - c_2.wav"}));
  const struct {
    const char* wholeFile;
    const char* splitName;
  } tracks[] = {{"u - c.wav", "u - c"}, {"u - c_2.wav", "u - c_2 (2)"}};
  for (const auto& track : tracks) {
    SCOPED_TRACE(track.splitName);
    int rate = 0;
    const std::vector<float> one = ReadTrack(scratch.File("whole/") + track.wholeFile, &rate)[0];
    std::vector<float> joined;
    std::vector<size_t> sizes;
    for (int n = 1; n <= 3; ++n) {
      // File 1 of a series has the plain name, and from 2 on the number is appended before the
      // extension.
      const std::string file = o.outDir + "/" + engine::WavSeriesPath(std::string(track.splitName) + ".wav", n);
      const std::vector<float> piece = ReadTrack(file, &rate)[0];
      sizes.push_back(piece.size());
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    // 20 s divide into 7, 7 and 6; the last file takes what is left.
    EXPECT_EQ(sizes, (std::vector<size_t>{56000, 56000, 48000}));
    // Compared inside EXPECT_TRUE, so a mismatch does not print 160000 samples.
    EXPECT_TRUE(joined == one) << "the files together are not the track";
  }
  const std::string lof = scratch.Read("split/s.lof"), rpp = scratch.Read("split/s.rpp");
  // The offsets are in seconds and come out whole because each file but the last of a series is a
  // whole number of seconds long.
  EXPECT_EQ(lof, "file \"u - c.wav\" offset 0\nfile \"u - c_2.wav\" offset 7\nfile \"u - c_3.wav\" offset 14\n"
                 "file \"u - c_2 (2).wav\" offset 0\nfile \"u - c_2 (2)_2.wav\" offset 7\nfile \"u - c_2 (2)_3.wav\" offset 14\n");
  const struct {
    int position;
    const char* length;
    const char* file;
  } items[] = {{0, "7.000000", "u - c.wav"}, {7, "7.000000", "u - c_2.wav"}, {14, "6.000000", "u - c_3.wav"}};
  for (const auto& item : items) {
    // An item is named after its track, while FILE names the piece it plays. Position and length
    // together make the three items join without a gap: 0 to 7, 7 to 14, 14 to 20.
    const std::string text = "    <ITEM\n      POSITION " + std::to_string(item.position) + "\n      LENGTH " + item.length +
                             "\n      NAME \"u - c\"\n      <SOURCE WAVE\n        FILE \"" + item.file + "\"\n";
    EXPECT_NE(rpp.find(text), std::string::npos) << text << rpp;
  }
  // One track each, its three items in it.
  EXPECT_EQ(rpp.find("  <TRACK\n    NAME \"u - c\"\n    <ITEM\n"), rpp.find("  <TRACK\n")) << rpp;
}

}  // namespace
