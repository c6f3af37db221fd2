/*
 * Turns a recorded session's clip log and interval files into aligned audio tracks with project
 * files that open them together. The command's entry parses the options, then one long function
 * does the work in stages: read the log, collect the tracks, fix the length of each interval,
 * reserve names, check the disk, render, and publish. Rendering goes interval by interval across
 * the tracks, padding with silence, which is what keeps them aligned. Output is built in a private
 * folder and moved out at the end, so a failure on the way can take everything back.
 */
#include "tools/export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "net/terminaltext.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"
#include "tools/exportaudio.h"
#include "tools/exportlog.h"
#include "tools/exportproject.h"
#include "tools/exporttrack.h"

namespace exporter {

namespace fs = std::filesystem;

const char kExportUsage[] =
    "usage: zarvel-cli export SESSION_DIR OUT_DIR [--format wav|flac] [--rate N]\n"
    "\n"
    "Renders a recorded session (its clipsort.log and interval files) into OUT_DIR: one file per\n"
    "remote user channel (\"NAME - CHANNEL.wav\"), one per local channel whose intervals were kept\n"
    "(\"local - INDEX.wav\"), every one starting at the session's first interval and as long as the\n"
    "session (which ends in its last interval where the last of its recordings ends), plus\n"
    "SESSION.lof and SESSION.rpp that open them all at offset 0. A track that would pass 4 GiB goes\n"
    "on in \"NAME - CHANNEL_2.wav\" and so on, each placed where it begins. Intervals that are\n"
    "missing or cannot be decoded become silence with a warning. --rate N resamples to N Hz (default:\n"
    "the rate of the interval files); --format flac converts each track with sox. Only new files are\n"
    "written: a name already taken in OUT_DIR stops the export before it writes anything.\n";

// Goes through the whole argument list before judging the positional ones, so options may stand
// before, between or after the two folders. A lone "-" counts as a positional argument.
int ParseExportOptions(const std::vector<std::string>& args, ExportOptions* o, std::string* error) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--format" || a == "--rate") {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return 2;
      }
      // The next argument is taken as the value whatever it looks like: "--format --rate" fails as
      // a bad format, not as a missing value.
      const std::string v = args[++i];
      if (a == "--format") {
        if (v != "wav" && v != "flac") {
          *error = "--format must be wav or flac";
          return 2;
        }
        o->flac = v == "flac";
      } else {
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so "48000x" leaves *end at 'x' and is
        // refused. A number too big for a long comes back clamped and falls to the range check,
        // which also keeps the cast to int below from losing anything.
        if (v.empty() || *end || n < kMinRate || n > kMaxRate) {
          *error = "--rate must be a whole number from " + std::to_string(kMinRate) + " to " + std::to_string(kMaxRate);
          return 2;
        }
        o->rate = static_cast<int>(n);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + a;
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  // Help excuses missing folders, but not a bad option: the loop has already returned 2 for one,
  // even if --help came first.
  if (o->help) return 0;
  if (positional.size() != 2) {
    *error = positional.size() < 2 ? "export needs SESSION_DIR and OUT_DIR" : "too many arguments: " + positional[2];
    return 2;
  }
  o->sessionDir = positional[0];
  o->outDir = positional[1];
  return 0;
}

namespace {

// No jam has more channels; and a file stays open for each track while the
// export runs, about as many as a process may keep open at once.
constexpr size_t kMostTracks = 1024;

struct Track {
  bool local = false;
  std::string user;
  int channel = 0;
  std::string channelName;
  bool kept = false;  // some interval file of it is on disk
  // Grows to the widest readable interval file of the track; with none readable it stays 1, and
  // the silent track is mono.
  int channels = 1;
  std::string name;  // safe, unique together with its files' names
  // Null until the staging folder exists. It also makes a Track movable but not copyable.
  std::unique_ptr<TrackWriter> writer;
};

// A track is a local channel by its index, or a user's channel by both.
using TrackKey = std::tuple<bool, int, std::string>;
// The user is dropped from a local key, so entries for the same local index share one track
// whatever user the log gives.
TrackKey KeyOf(bool local, int channel, const std::string& user) { return {local, channel, local ? "" : user}; }

// Gives each track a name that, with the names of all its files, no other
// track's takes (in lower case, for file systems that ignore it); the names
// of all the files, in order.
template <typename FileCount>
std::vector<std::string> NameTracks(std::vector<Track>* tracks, const std::string& ext, FileCount fileCount) {
  std::set<std::string> taken;
  std::vector<std::string> outputs;
  for (Track& t : *tracks) {
    const std::string label = t.local ? "local - " + std::to_string(t.channel)
                                      : t.user + " - " + (t.channelName.empty() ? std::to_string(t.channel) : t.channelName);
    // Making a label safe as a file name may turn two different labels into the same one, so
    // uniqueness is settled after this step, not before.
    const std::string base = SafeFileName(label);
    const int files = fileCount(t);
    for (int n = 1;; ++n) {
      const std::string candidate = n == 1 ? base : base + " (" + std::to_string(n) + ")";
      std::vector<std::string> lower;
      for (int i = 1; i <= files; ++i) {
        std::string name = PieceName(candidate, i, ext);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        lower.push_back(name);
      }
      // The candidate must be free for every piece at once. If "ann - Bass" runs to two files, it
      // takes "ann - bass_2.wav" as well, so a channel really called "Bass_2" has to become "ann -
      // Bass_2 (2)".
      if (std::any_of(lower.begin(), lower.end(), [&](const std::string& name) { return taken.count(name) > 0; }))
        continue;
      taken.insert(lower.begin(), lower.end());
      t.name = candidate;
      for (int i = 1; i <= files; ++i) outputs.push_back(PieceName(candidate, i, ext));
      break;
    }
  }
  return outputs;
}

// Interval files are spread over subfolders named by the first character of the guid: "3fa9" is
// looked for at "3/3fa9.OGG" under the session folder.
std::string IntervalPath(const std::string& dir, const std::string& guid) {
  return dir + "/" + guid.substr(0, 1) + "/" + guid + ".OGG";
}

// sox, run directly (no shell between), so no name is ever parsed as a command.
bool ConvertToFlac(const std::string& wav, const std::string& flac) { return platform::RunProgram({"sox", "-q", wav, flac}) == 0; }

class Progress {
 public:
  explicit Progress(int total) : m_total(total), m_tty(platform::StandardErrorIsTerminal()) {}
  void Done(int n) {
    // On a terminal one line rewritten in place; in a log about ten lines.
    if (m_tty) {
      std::fprintf(stderr, "\rexport: intervals %d/%d", n, m_total);
      if (n == m_total) std::fputc('\n', stderr);
    } else if (n == m_total || n * 10 / m_total != (n - 1) * 10 / m_total) {
      // Prints when the count enters a new tenth: of 37 intervals, the 4th prints (40/37 is 1,
      // 30/37 is 0) and the 5th does not (50/37 is still 1). With ten or fewer, each one prints.
      // The total must not be 0, which the check for an empty log ensures.
      std::fprintf(stderr, "export: intervals %d/%d\n", n, m_total);
    }
  }

 private:
  int m_total;
  bool m_tty;
};

std::string SessionName(const std::string& dir) {
  fs::path p = fs::path(dir).lexically_normal();
  // A trailing slash leaves an empty last component: "jams/friday/" has to step up once to yield
  // "friday".
  if (p.filename().empty()) p = p.parent_path();
  const std::string base = p.filename().string();
  return SafeFileName(base.empty() || base == "." || base == ".." ? "session" : base);
}

// The clip log, whole, when it is a regular file no larger than any
// session's log could be.
bool ReadClipLog(const std::string& path, std::string* text, std::string* error) {
  constexpr size_t kMostBytes = 64 << 20;
  bool notRegular = false;
  std::FILE* f = platform::OpenRegularFile(path, &notRegular);
  if (!f) {
    *error = notRegular ? path + " is not a regular file" : "cannot read " + path;
    return false;
  }
  char piece[65536];
  // Reading stops at the first piece that passes the limit, so an oversized log costs at most one
  // piece more than 64 MiB of memory and is still recognised as too large below.
  size_t n = 0;
  while (text->size() <= kMostBytes && (n = std::fread(piece, 1, sizeof piece, f)) > 0) text->append(piece, n);
  // The stream's error flag has to be read before the stream is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) *error = "cannot read " + path;
  if (text->size() > kMostBytes) *error = path + " is larger than 64 MiB, more than the clip log of any session";
  // Success is judged by the error text alone, so the caller must pass in an empty string.
  return error->empty();
}

// The export's own folder inside OUT_DIR, which nobody else writes into, and
// the files moved out of it into OUT_DIR. Unless the export got through,
// both go again.
class Staging {
 public:
  explicit Staging(const std::string& outDir) : m_outDir(outDir) {}
  // Runs on every way out of RunExport once the object exists, which is why the failure returns
  // there need no cleanup of their own. The folder goes in either case; the placed files go only
  // when Done() was not reached.
  ~Staging() {
    if (!m_dir.empty()) platform::RemoveFolderTree(m_dir);
    if (!m_done)
      for (const std::string& path : m_placed) platform::RemoveFile(path);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  bool Make(std::string* error) {
    int why = 0;
    m_dir = platform::CreateUniqueFolder(m_outDir, ".zarvel-export-", &why);
    if (m_dir.empty()) *error = "cannot write into " + m_outDir + ": " + std::strerror(why);
    return !m_dir.empty();
  }
  const std::string& Dir() const { return m_dir; }
  // Moves the file `name` of the folder to OUT_DIR, where nothing may be at
  // its name.
  bool Place(const std::string& name, std::string* error) {
    const std::string to = m_outDir + "/" + name;
    switch (platform::MoveToNewName(m_dir + "/" + name, to)) {
      case platform::kCreated:
        // Remembered only after the move has succeeded, so the destructor removes files this
        // export put there and not one that was already at the name.
        m_placed.push_back(to);
        return true;
      case platform::kAlreadyThere:
        *error = TakenText(to);
        return false;
      default:
        *error = "cannot move " + name + " into " + m_outDir + ": " + std::strerror(errno);
        return false;
    }
  }
  void Done() { m_done = true; }

  static std::string TakenText(const std::string& path) {
    return path + " already exists; the export writes only new files (remove it, or choose another OUT_DIR)";
  }

 private:
  std::string m_outDir, m_dir;
  std::vector<std::string> m_placed;
  bool m_done = false;
};

// Rounds up, so that a need is not understated: 1048576 bytes give 1 MiB, 1048577 give 2.
std::string Megabytes(uintmax_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

ExportResult RunExport(const ExportOptions& o) {
  ExportResult r;
  // A session of nothing but faults would otherwise bury the terminal.
  constexpr size_t kShownWarnings = 200;
  // Past the limit warnings are still counted but neither printed nor stored. The stored text is
  // the raw one; only the printed copy is made safe for a terminal.
  auto warn = [&](const std::string& text) {
    ++r.warningCount;
    if (r.warnings.size() >= kShownWarnings) return;
    std::fprintf(stderr, "zarvel-cli export: warning: %s\n", net::TerminalSafe(text).c_str());
    r.warnings.push_back(text);
  };
  auto fail = [&](const std::string& text) {
    r.exitCode = 1;
    r.error = text;
    return r;
  };
  std::string text, error;
  if (!ReadClipLog(o.sessionDir + "/clipsort.log", &text, &error)) return fail(error);
  const ClipLog log = ParseClipLog(text);
  // Swapping with an empty string gives the log's memory back before the rendering starts; clear()
  // could keep it.
  std::string().swap(text);
  for (const std::string& w : log.warnings) warn(w);
  // The code below takes the first and the last interval without asking, so an empty log must end
  // here.
  if (log.intervals.empty()) return fail("the clip log of " + o.sessionDir + " names no interval");

  // Tracks in order: local channels by index, then remote channels as they
  // first appear. A look at each file's header gives the rate and width.
  std::vector<Track> tracks;
  std::map<TrackKey, size_t> trackIndex;
  auto reindex = [&] {
    trackIndex.clear();
    for (size_t i = 0; i < tracks.size(); ++i) trackIndex[KeyOf(tracks[i].local, tracks[i].channel, tracks[i].user)] = i;
  };
  int fileRate = 0;
  // Pass 0 collects local channels, pass 1 remote ones. The locals are sorted in between, while
  // they are still alone in the list, so the remote tracks simply append behind them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const LogInterval& interval : log.intervals) {
      for (const LogPart& part : interval.parts) {
        if (part.local != (pass == 0)) continue;
        // emplace leaves an existing entry alone, so the new position counts only when the key was
        // not there yet, and it is then the place the push_back below fills.
        const auto [at, added] = trackIndex.emplace(KeyOf(part.local, part.channel, part.user), tracks.size());
        if (added) {
          if (tracks.size() == kMostTracks)
            return fail("the clip log of " + o.sessionDir + " names more than " + std::to_string(kMostTracks) +
                        " channels, more than any session has");
          Track t;
          t.local = part.local;
          t.user = part.user;
          t.channel = part.channel;
          t.channelName = part.channelName;
          tracks.push_back(std::move(t));
        }
        Track& track = tracks[at->second];
        const std::string path = IntervalPath(o.sessionDir, part.guid);
        // Existence is enough: a local channel whose files are there but cannot be decoded still
        // gets its track, and the rendering warns about them.
        track.kept = track.kept || platform::PathExists(path);
        const IntervalFormat format = PeekIntervalFormat(path);
        if (format.problem.empty()) {
          // The first readable file decides, and since local channels are visited first, their
          // rate wins over that of remote users when they differ.
          if (fileRate == 0) fileRate = format.rate;
          track.channels = std::max(track.channels, format.channels);
        }
      }
    }
    if (pass == 0) {
      std::stable_sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.channel < b.channel; });
      // Sorting moved the tracks, so the positions in the map are stale until rebuilt; pass 1
      // looks tracks up through it.
      reindex();
    }
  }
  // A local channel whose intervals were not saved has nothing to export.
  tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.local && !t.kept; }),
               tracks.end());
  // Erasing shifts positions again. It also takes the dropped local channels out of the map, which
  // is how partsOf comes to skip their parts.
  reindex();
  r.rate = o.rate ? o.rate : fileRate ? fileRate : 48000;
  if (!o.rate && !fileRate) warn("no interval file could be read; the tracks are silent at 48000 Hz");
  // The part each track plays in an interval: the first the log names.
  auto partsOf = [&](const LogInterval& interval) {
    // One slot per track, null where the track has no part in the interval. The pointers lead into
    // the log's own intervals, so the log must outlive them.
    std::vector<const LogPart*> parts(tracks.size(), nullptr);
    for (const LogPart& p : interval.parts) {
      const auto at = trackIndex.find(KeyOf(p.local, p.channel, p.user));
      if (at != trackIndex.end() && !parts[at->second]) parts[at->second] = &p;
    }
    return parts;
  };

  // Every interval but the last was followed by the next one. The session
  // ended somewhere in the last (a disconnection, a crash): as far as we can
  // tell, where the longest of its recordings ends.
  std::vector<long> lengths;
  for (const LogInterval& interval : log.intervals) lengths.push_back(IntervalLength(interval, r.rate));
  long recorded = 0;
  for (const LogPart* part : partsOf(log.intervals.back())) {
    if (!part) continue;
    // Decodes into a sink that discards everything, just to count frames. The nominal length caps
    // the count: if the last interval would be 384000 frames and its longest recording ends at
    // 240000, it becomes 240000. Problems are not reported here, because rendering decodes the
    // same files again and warns then.
    const DecodedInterval d = DecodeIntervalFile(IntervalPath(o.sessionDir, part->guid), r.rate, lengths.back(),
                                                 [](const float* const*, int, int) {});
    recorded = std::max(recorded, d.frames);
  }
  lengths.back() = recorded;
  long total = 0;
  for (long length : lengths) total += length;

  // Names, none of them taken in OUT_DIR yet.
  const std::string ext = o.flac ? ".flac" : ".wav";
  auto fileCount = [&](const Track& t) {
    const long per = PieceFrames(t.channels, r.rate, o.maxFileBytes);
    // Rounds up: 1000 frames at 400 per file make (1000 + 399) / 400 = 3 files. An empty session
    // still counts one file per track. The limit must be computed as for the writers below, or the
    // reserved names would not match the files written.
    return static_cast<int>(std::max(1L, (total + per - 1) / per));
  };
  std::vector<std::string> outputs = NameTracks(&tracks, ext, fileCount);
  const std::string project = SessionName(o.sessionDir);
  outputs.push_back(project + ".lof");
  outputs.push_back(project + ".rpp");
  std::error_code ec;
  // The error code is not consulted, since a folder that already exists is fine; the check that
  // follows decides.
  fs::create_directories(o.outDir, ec);
  if (!fs::is_directory(o.outDir)) return fail("cannot create the folder " + o.outDir);
  for (const std::string& name : outputs)
    if (platform::PathExists(o.outDir + "/" + name)) return fail(Staging::TakenText(o.outDir + "/" + name));

  // Whether it all fits: the tracks, and while one is converted its FLAC
  // copy beside it.
  uintmax_t need = 0, largest = 0;
  for (const Track& t : tracks) {
    // A 44-byte header per file and 3 bytes per sample: ten minutes of stereo at 48000 Hz is
    // 28800000 frames, so 172800044 bytes in one file. The cast comes first so the product is
    // computed in the wide type.
    const uintmax_t bytes = 44u * static_cast<uintmax_t>(fileCount(t)) + static_cast<uintmax_t>(total) * 3u * t.channels;
    need += bytes;
    largest = std::max(largest, bytes);
  }
  if (o.flac) need += largest;
  const fs::space_info disk = fs::space(platform::PathFromUtf8(o.outDir), ec);
  // When the free space cannot be found out, the export goes ahead without this check.
  if (!ec && need > disk.available) {
    return fail("the export needs " + Megabytes(need) + " in " + o.outDir + ", but only " + Megabytes(disk.available) +
                " are free there");
  }

  Staging staging(o.outDir);
  if (!staging.Make(&error)) return fail(error);
  for (Track& t : tracks) {
    t.writer = std::make_unique<TrackWriter>(staging.Dir(), t.name, t.channels, r.rate,
                                             PieceFrames(t.channels, r.rate, o.maxFileBytes));
    if (!t.writer->Error().empty()) return fail(t.writer->Error());
  }

  Progress progress(static_cast<int>(log.intervals.size()));
  for (size_t k = 0; k < log.intervals.size(); ++k) {
    const LogInterval& interval = log.intervals[k];
    const long length = lengths[k];
    // Taken before the length is added: lengths of 384000, 384000 and 240000 give starts 0, 384000
    // and 768000, and 1008000 frames in total.
    r.intervalStart.push_back(r.frames);
    const std::vector<const LogPart*> parts = partsOf(interval);
    for (size_t i = 0; i < tracks.size(); ++i) {
      Track& t = tracks[i];
      const LogPart* part = parts[i];
      // Stays 0 when the track has no part here or its file yields nothing, and the whole interval
      // is then filled with silence.
      long written = 0;
      if (part) {
        const std::string path = IntervalPath(o.sessionDir, part->guid);
        const std::string where = "interval " + std::to_string(interval.number) + " of \"" + t.name + "\": " + path;
        const DecodedInterval d = DecodeIntervalFile(path, r.rate, length, [&](const float* const* planes, int n, int frames) {
          t.writer->Write(planes, n, frames);
        });
        if (!d.problem.empty()) warn(where + " is " + d.problem + "; silence there");
        if (!d.rest.empty()) warn(where + " " + d.rest + "; the rest is left out");
        written = d.frames;
      }
      // Brings the track to exactly the interval's length, whatever was decoded; the decoder's cap
      // keeps the difference from going negative. This is also where a failed Write in the sink
      // above is noticed, through Error().
      if (!t.writer->WriteSilence(length - written) || !t.writer->Error().empty()) return fail(t.writer->Error());
    }
    r.frames += length;
    progress.Done(static_cast<int>(k + 1));
  }

  std::vector<ProjectTrack> projectTracks;
  std::vector<std::string> placed;
  for (Track& t : tracks) {
    if (!t.writer->Finish()) return fail(t.writer->Error());
    ProjectTrack entry{t.name, {}};
    const std::vector<TrackPiece>& pieces = t.writer->Pieces();
    for (size_t i = 0; i < pieces.size(); ++i) {
      const TrackPiece& piece = pieces[i];
      const std::string path = staging.Dir() + "/" + piece.file;
      const auto expected = static_cast<std::uintmax_t>(44 + piece.frames * 3 * t.channels);
      // file_size returns the largest possible value on failure, which cannot equal the expected
      // size, so an unreadable file fails here too. A stereo piece of 48000 frames must be 44 +
      // 288000 = 288044 bytes.
      if (fs::file_size(path, ec) != expected) return fail("could not write all of " + o.outDir + "/" + piece.file);
      std::string file = piece.file;
      if (o.flac) {
        // Pieces are numbered from 1, as in NameTracks, so this is the name already checked
        // against OUT_DIR.
        file = PieceName(t.name, static_cast<int>(i) + 1, ".flac");
        if (!ConvertToFlac(path, staging.Dir() + "/" + file)) return fail("sox could not convert " + piece.file + " to FLAC");
        // Removing each WAV once it is converted keeps the extra disk space to one FLAC copy at a
        // time, as the estimate assumed.
        platform::RemoveFile(path);
      }
      // The project entry holds the bare file name, not the staging path, and start and length in
      // seconds: a piece whose first frame is 48000000 at 48000 Hz starts at 1000 s.
      entry.files.push_back({file, static_cast<double>(piece.first) / r.rate, static_cast<double>(piece.frames) / r.rate});
      placed.push_back(file);
    }
    projectTracks.push_back(entry);
  }
  // Copied before the two project files join the list, so the result names audio files only.
  r.files = placed;
  r.trackCount = tracks.size();
  if (!WriteLof(staging.Dir() + "/" + project + ".lof", projectTracks)) return fail("cannot write " + project + ".lof");
  // The project gets the tempo of the first interval; later tempo changes are not passed on.
  if (!WriteRpp(staging.Dir() + "/" + project + ".rpp", projectTracks, o.flac, r.rate, log.intervals[0].bpm,
                log.intervals[0].bpi))
    return fail("cannot write " + project + ".rpp");
  placed.push_back(project + ".lof");
  placed.push_back(project + ".rpp");
  for (const std::string& name : placed)
    if (!staging.Place(name, &error)) return fail(error);
  // Must come after the last Place: until then the destructor would remove every file already
  // moved.
  staging.Done();
  return r;
}

int ExportMain(const std::vector<std::string>& args) {
  ExportOptions o;
  std::string error;
  if (ParseExportOptions(args, &o, &error) != 0) {
    std::fprintf(stderr, "zarvel-cli export: %s\n%s", error.c_str(), kExportUsage);
    return 2;
  }
  if (o.help) {
    std::fputs(kExportUsage, stdout);
    return 0;
  }
  // Asked before any work, so that a missing sox does not surface only after the whole session has
  // been rendered.
  if (o.flac && !platform::ProgramOnPath("sox")) {
    std::fprintf(stderr, "zarvel-cli export: --format flac needs sox, which is not installed\n");
    return 1;
  }
  const ExportResult r = RunExport(o);
  // RunExport has already printed the warnings it kept, so only the surplus is left to mention.
  if (r.warningCount > static_cast<long>(r.warnings.size()))
    std::fprintf(stderr, "zarvel-cli export: and %ld more warnings\n", r.warningCount - static_cast<long>(r.warnings.size()));
  // Names from the clip log may be in the error.
  if (r.exitCode != 0) {
    std::fprintf(stderr, "zarvel-cli export: %s\n", net::TerminalSafe(r.error).c_str());
    return r.exitCode;
  }
  std::printf("Exported %zu tracks of %zu intervals, %.1f s at %d Hz, to %s (%ld warnings)\n", r.trackCount,
              r.intervalStart.size(), static_cast<double>(r.frames) / r.rate, r.rate, o.outDir.c_str(), r.warningCount);
  return 0;
}

}  // namespace exporter
