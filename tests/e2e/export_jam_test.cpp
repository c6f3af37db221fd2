// A session recorded here by real processes, then exported: zarvel-server on
// loopback, alice recording, bob playing throughout, carol leaving and coming
// back, an administrator changing the tempo halfway, and one of bob's
// interval files damaged afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "support/process.h"
#include "support/scriptedclient.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using testsupport::ChildProcess;

namespace {

using jampeers::kBin;
using jampeers::kCli;
constexpr int kRate = 48000;

std::string Text(const std::string& path) {
  const std::vector<unsigned char> bytes = ac::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// The clip log as this test reads it: per interval its frames at a rate and
// which file each track plays.
struct Interval {
  // An interval lasts bpi beats of 60 / bpm seconds, so the tempo is kept per interval rather than
  // once per session.
  double bpm = 0;
  int bpi = 0;
  std::map<std::string, std::string> guidByTrack;  // "alice", "bob", ... -> guid
};

// Each "user" or "local" line belongs to the last "interval" line above it; such lines before the
// first interval are dropped. The logged interval number is read but not kept, so callers go by
// position in the vector.
std::vector<Interval> ReadLog(const std::string& path) {
  std::vector<Interval> intervals;
  std::istringstream in(Text(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, guid, user;
    words >> kind;
    if (kind == "interval") {
      int n = 0;
      Interval i;
      words >> n >> i.bpm >> i.bpi;
      intervals.push_back(i);
    } else if (kind == "user" && !intervals.empty()) {
      words >> guid >> user;
      // The server names anonymous users "NAME@anon"; the tracks are keyed by NAME.
      std::string name = user.substr(1, user.size() - 2);
      // The log quotes the name: "bob@anon" loses its quotes above and its last five characters
      // here, leaving bob. The size test keeps a name that is nothing but the suffix from becoming
      // empty.
      if (name.size() > 5 && name.compare(name.size() - 5, 5, "@anon") == 0) name.resize(name.size() - 5);
      intervals.back().guidByTrack[name] = guid;
    } else if (kind == "local" && !intervals.empty()) {
      // A "local" line names no user. It is the recorder's own upload, and in this session the
      // recorder is alice.
      words >> guid;
      intervals.back().guidByTrack["alice"] = guid;
    }
  }
  return intervals;
}

// 4 beats at 240 BPM are 1 s, or 48000 frames at 48000 Hz. At 300 BPM they are 0.8 s: 38400
// frames, or 35280 at 44100 Hz.
long Frames(const Interval& i, int rate) { return std::lround(i.bpi * 60.0 / i.bpm * rate); }

// The port of a server at 240 BPM / 4 BPI with these users, "" when it did
// not come up.
std::string StartServer(ChildProcess& server, const std::string& users) {
  const std::string address = jampeers::StartServer(server, {"--users", users});
  return address.empty() ? "" : address.substr(address.rfind(':') + 1);
}

std::vector<std::string> Client(const std::string& port, const std::string& name, int hz, int intervals) {
  return {kCli, "--server", "127.0.0.1:" + port, "--anonymous", name, "--channel", "tone:" + std::to_string(hz),
          "--intervals", std::to_string(intervals)};
}

// Records the session; its folder.
std::string RecordSession(const ac::ScratchDir& scratch) {
  // The users file must be complete before the server starts, since its path is handed over with
  // --users. The shell pipes the password in and redirects the hashed entry out.
  const ac::CommandResult hash =
      ac::Run("printf 'pw\\n' | " + kBin + "/server/zarvel-server --hash-user boss --admin > " + scratch.File("users"));
  EXPECT_EQ(hash.exitCode, 0) << hash.output;
  ChildProcess server;
  const std::string port = StartServer(server, scratch.File("users"));
  EXPECT_FALSE(port.empty());
  // An empty port would make the std::stoi below throw, so give up here; the caller asserts on the
  // empty folder name.
  if (port.empty()) return "";
  fs::create_directories(scratch.File("rec"));
  ChildProcess alice, bob, carol, carolAgain;
  std::vector<std::string> args = Client(port, "alice", 440, 18);
  // Only alice records, so bob's and carol's files in the session are the intervals she received.
  args.insert(args.end(), {"--record", scratch.File("rec"), "--write-log", "--write-wav"});
  EXPECT_TRUE(alice.Start(args, true));
  EXPECT_TRUE(alice.WaitForErr("240 BPM, 4 BPI", 10000)) << alice.Log();
  ::usleep(500000);  // clocks half an interval apart (see the jam test)
  EXPECT_TRUE(bob.Start(Client(port, "bob", 550, 15), true));
  EXPECT_TRUE(carol.Start(Client(port, "carol", 660, 5), true));
  {
    testsupport::ScriptedClient boss;
    EXPECT_TRUE(boss.Connect(static_cast<uint16_t>(std::stoi(port))));
    EXPECT_EQ(boss.Login("boss", "pw").result, 1);
    // Some intervals have to pass at 240 BPM before the command goes out: the test wants the log
    // to begin at 240 and end at 300.
    boss.Drain(2500);
    boss.Send(net::ChatMessage::Build("ADMIN", "bpm 300"));
    std::string fields[5];
    EXPECT_TRUE(boss.WaitForChat("MSG", fields)) << "no word of the tempo change";
  }
  // Carol's first run must be over before the pause. The 1.5 s that follow outlast an interval at
  // either tempo (1 s or 0.8 s), which puts a gap in her log entries.
  EXPECT_EQ(carol.Wait(20000), 0) << carol.Log();
  ::usleep(1500000);
  // The same name and tone as before, so that both visits belong to one track.
  EXPECT_TRUE(carolAgain.Start(Client(port, "carol", 660, 5), true));
  // Everyone ends by their own interval count, and the server has to outlive them all.
  for (ChildProcess* p : {&carolAgain, &bob, &alice}) EXPECT_EQ(p->Wait(60000), 0) << p->Log();
  server.Stop();
  for (const auto& e : fs::directory_iterator(scratch.File("rec")))
    if (e.is_directory()) return e.path().string();
  return "";
}

// Interval files are spread over subfolders named by the first character of their guid.
std::string IntervalFile(const std::string& session, const std::string& guid) {
  return session + "/" + guid.substr(0, 1) + "/" + guid + ".OGG";
}

const std::map<std::string, std::string> kTrackFiles = {
    {"alice", "local - 0.wav"}, {"bob", "bob@anon - tone_550.wav"}, {"carol", "carol@anon - tone_660.wav"}};
// These must match the tones given in RecordSession, and differ from each other, since the tone is
// what tells whose sound a track holds.
const std::map<std::string, int> kTone = {{"alice", 440}, {"bob", 550}, {"carol", 660}};

}  // namespace

TEST(ExportJam, EveryPartLandsWhereTheClipLogPlacesIt) {
  ac::ScratchDir scratch;
  const std::string session = RecordSession(scratch);
  ASSERT_FALSE(session.empty());
  // Read before the log is tampered with below, so log.size() is the number of whole intervals the
  // export has to report.
  const std::vector<Interval> log = ReadLog(session + "/clipsort.log");

  // What the recording must hold for the export to show anything.
  ASSERT_GE(log.size(), 12u);
  EXPECT_EQ(log.front().bpm, 240.0);
  EXPECT_EQ(log.back().bpm, 300.0);
  std::vector<size_t> bobAt, carolAt;
  for (size_t k = 0; k < log.size(); ++k) {
    if (log[k].guidByTrack.count("bob")) bobAt.push_back(k);
    if (log[k].guidByTrack.count("carol")) carolAt.push_back(k);
  }
  ASSERT_GE(bobAt.size(), 6u);
  ASSERT_GE(carolAt.size(), 3u);
  bool carolAway = false;
  // Neighbouring entries more than one apart mean an absence: 2, 3, 7 has one, 2, 3, 4 has none.
  for (size_t i = 1; i < carolAt.size(); ++i) carolAway = carolAway || carolAt[i] > carolAt[i - 1] + 1;
  ASSERT_TRUE(carolAway) << "carol never left and came back in the log:\n" << Text(session + "/clipsort.log");
  // One of bob's files after the tempo change turns to noise, and a crash
  // leaves half a line at the end of the log.
  const size_t damagedAt = bobAt[bobAt.size() - 3];
  const std::string damaged = IntervalFile(session, log[damagedAt].guidByTrack.at("bob"));
  std::vector<unsigned char> bytes = ac::ReadFile(damaged);
  ASSERT_FALSE(bytes.empty());
  // The size stays the same but the content is no Ogg stream: the first byte becomes 5, where a
  // stream starts with the letter O.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13 + 5);
  ac::WriteFile(damaged, bytes.data(), bytes.size());
  // The line lacks its beat count and newline. The temporary stream closes at the end of the
  // statement, so the text is on disk before the export runs.
  std::ofstream(session + "/clipsort.log", std::ios::app) << "interval 999 300.0";

  for (int rate : {kRate, 44100}) {
    SCOPED_TRACE(rate);
    const std::string out = scratch.File("out" + std::to_string(rate));
    const ac::CommandResult r = ac::Run("'" + kCli + "' export '" + session + "' '" + out + "' --rate " + std::to_string(rate));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("export: intervals " + std::to_string(log.size()) + "/" + std::to_string(log.size())),
              std::string::npos) << r.output;
    EXPECT_NE(r.output.find(damaged + " is not a readable Vorbis stream; silence there"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("partial line"), std::string::npos) << r.output;

    std::vector<long> starts;
    long total = 0;
    // Interval k covers frames starts[k] up to starts[k + 1]. Each length is rounded before it is
    // added, and the extra entry pushed after the loop closes the last interval.
    for (const Interval& i : log) {
      starts.push_back(total);
      total += Frames(i, rate);
    }
    starts.push_back(total);
    // The session ended in its last interval, where the longest of its
    // recordings there ends (to a frame: the resampling's last one).
    long lastRecorded = 0;
    // Files that don't decode are passed over. Rounding up counts a partly filled last frame:
    // 24001 frames at 48000 Hz are 22050.9 at 44100, taken as 22051.
    for (const auto& [who, guid] : log.back().guidByTrack) {
      std::string why;
      const ac::Wav w = ac::OggdecToWav(IntervalFile(session, guid), &why);
      if (w.ok && !w.samples.empty())
        lastRecorded = std::max(lastRecorded, static_cast<long>(std::ceil(static_cast<double>(w.samples[0].size()) * rate / w.rate)));
    }
    const long end = starts[log.size() - 1] + std::min(lastRecorded, Frames(log.back(), rate));
    const std::string project = fs::path(session).filename().string();
    const std::string lof = Text(out + "/" + project + ".lof"), rpp = Text(out + "/" + project + ".rpp");
    for (const auto& [who, file] : kTrackFiles) {
      SCOPED_TRACE(file);
      // Offset 0 for carol too: her absences are silence inside the WAV, not a shifted start.
      EXPECT_NE(lof.find("file \"" + file + "\" offset 0"), std::string::npos) << lof;
      EXPECT_NE(rpp.find("FILE \"" + file + "\""), std::string::npos) << rpp;
      const ac::CommandResult sox = ac::Run("sox --i -r '" + out + "/" + file + "'");
      EXPECT_EQ(sox.exitCode, 0) << sox.output;
      // atoi turns anything that isn't a number into 0, so an error message in place of the rate
      // fails here.
      EXPECT_EQ(std::atoi(sox.output.c_str()), rate) << sox.output;
      const ac::CommandResult probe = ac::Run("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 '" + out + "/" +
                                              file + "'");
      EXPECT_EQ(probe.exitCode, 0) << probe.output;
      EXPECT_EQ(std::atoi(probe.output.c_str()), rate) << probe.output;

      const ac::Wav track = ac::ParseWav(ac::ReadFile(out + "/" + file));
      ASSERT_TRUE(track.ok);
      // Fatal on purpose, because the loops below index the samples by interval boundaries without
      // checking the length.
      ASSERT_LE(std::labs(static_cast<long>(track.samples[0].size()) - end), 1) << "every track as long as the session";
      const std::vector<float>& x = track.samples[0];
      // The last interval was cut short when the session ended.
      for (size_t k = 0; k + 1 < log.size(); ++k) {
        SCOPED_TRACE("interval " + std::to_string(k));
        const auto part = log[k].guidByTrack.find(who);
        // The log still names bob for the damaged interval, but the export is to leave silence
        // there.
        const bool plays = part != log[k].guidByTrack.end() && !(who == "bob" && k == damagedAt);
        float peak = 0;
        // The peak is taken over the whole interval, so a single frame spilling across a boundary
        // breaks the exact zero expected below, resampled or not.
        for (long i = starts[k]; i < starts[k + 1]; ++i) peak = std::max(peak, std::fabs(x[static_cast<size_t>(i)]));
        if (!plays) {
          EXPECT_EQ(peak, 0.0f) << "sound where the log has none";
          continue;
        }
        const std::vector<float> part1(x.begin() + starts[k], x.begin() + starts[k + 1]);
        EXPECT_EQ(ac::DominantFrequency(part1, rate), kTone.at(who));
        std::string why;
        const ac::Wav ref = ac::OggdecToWav(IntervalFile(session, part->second), &why);
        ASSERT_TRUE(ref.ok) << why;
        if (rate == ref.rate) {
          // To the sample: the decoded file from the interval's first frame.
          float worst = 0;
          for (long i = 0; i < starts[k + 1] - starts[k]; ++i) {
            const size_t j = static_cast<size_t>(i);
            // A file shorter than its interval must be followed by silence; whatever a longer one
            // holds past the boundary is not compared.
            const float want = j < ref.samples[0].size() ? ref.samples[0][j] : 0.0f;
            worst = std::max(worst, std::fabs(x[static_cast<size_t>(starts[k] + i)] - want));
          }
          // One and a half steps of a 16-bit sample, which leaves room for rounding but not for a
          // shift by a frame.
          EXPECT_LT(worst, 1.5f / 32768) << "not the interval file, or not from its boundary";
        } else if (k > 0 && !log[k - 1].guidByTrack.count(who)) {
          // After silence the tone sets in within a block of the boundary.
          long onset = -1;
          // The search starts a whole interval early, so sound ahead of the boundary is caught by
          // the first check below. If nothing exceeds 0.05, onset stays -1 and fails the same
          // check.
          for (long i = starts[k - 1]; i < starts[k + 1] && onset < 0; ++i)
            if (std::fabs(x[static_cast<size_t>(i)]) > 0.05f) onset = i;
          EXPECT_GE(onset, starts[k]);
          EXPECT_LE(onset, starts[k] + 256);
        }
      }
    }
  }

  // FLAC: the same tracks, converted.
  const std::string out = scratch.File("flac");
  // The damaged file and the half line are still in place, and the export must succeed with them
  // here as well.
  const ac::CommandResult r = ac::Run("'" + kCli + "' export '" + session + "' '" + out + "' --format flac");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const auto& [who, file] : kTrackFiles) {
    // Dropping the four characters of ".wav" gives the name that both formats share.
    const std::string flac = out + "/" + file.substr(0, file.size() - 4) + ".flac";
    const ac::CommandResult sox = ac::Run("sox --i -t '" + flac + "'");
    EXPECT_EQ(sox.output, "flac\n") << flac;
    EXPECT_EQ(ac::Run("ffprobe -v error '" + flac + "'").exitCode, 0) << flac;
    EXPECT_FALSE(fs::exists(out + "/" + file)) << "the WAV stays behind";
  }
}
