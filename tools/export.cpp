#include "tools/export.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "engine/intervallength.h"
#include "engine/wavfilewriter.h"
#include "tools/exportaudio.h"
#include "tools/exportlog.h"
#include "tools/exportproject.h"

extern char** environ;

namespace exporter {

namespace fs = std::filesystem;

const char kExportUsage[] =
    "usage: zarvel-cli export SESSION_DIR OUT_DIR [--format wav|flac] [--rate N]\n"
    "\n"
    "Renders a recorded session (its clipsort.log and interval files) into OUT_DIR: one file per\n"
    "remote user channel (\"NAME - CHANNEL.wav\"), one per local channel whose intervals were kept\n"
    "(\"local - INDEX.wav\"), every one starting at the session's first interval and as long as the\n"
    "session, plus SESSION.lof and SESSION.rpp that open them all at offset 0. Intervals that are\n"
    "missing or cannot be decoded become silence with a warning. --rate N resamples to N Hz (default:\n"
    "the rate of the interval files); --format flac converts each track with sox.\n";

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
        if (v.empty() || *end || n < 8000 || n > 192000) {
          *error = "--rate must be a whole number from 8000 to 192000";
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

struct Track {
  bool local = false;
  std::string user;
  int channel = 0;
  std::string channelName;
  bool kept = false;  // some interval file of it is on disk
  int channels = 1;
  std::string name;   // safe, unique
  std::string file;   // name.wav inside the output folder
  std::unique_ptr<engine::WavFileWriter> writer;
};

bool SamePart(const Track& t, const LogPart& p) {
  return t.local == p.local && t.channel == p.channel && (t.local || t.user == p.user);
}

std::string IntervalPath(const std::string& dir, const std::string& guid) {
  return dir + "/" + guid.substr(0, 1) + "/" + guid + ".OGG";
}

bool HaveProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// sox, run directly (no shell between), so no name is ever parsed as a command.
bool ConvertToFlac(const std::string& wav, const std::string& flac) {
  std::vector<std::string> argv = {"sox", "-q", wav, flac};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "sox", nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Progress {
 public:
  explicit Progress(int total) : m_total(total), m_tty(::isatty(2) == 1) {}
  void Done(int n) {
    // On a terminal one line rewritten in place; in a log about ten lines.
    if (m_tty) {
      std::fprintf(stderr, "\rexport: intervals %d/%d", n, m_total);
      if (n == m_total) std::fputc('\n', stderr);
    } else if (n == m_total || n * 10 / m_total != (n - 1) * 10 / m_total) {
      std::fprintf(stderr, "export: intervals %d/%d\n", n, m_total);
    }
  }

 private:
  int m_total;
  bool m_tty;
};

std::string SessionName(const std::string& dir) {
  fs::path p = fs::path(dir).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  const std::string base = p.filename().string();
  return SafeFileName(base.empty() || base == "." || base == ".." ? "session" : base);
}

}  // namespace

ExportResult RunExport(const ExportOptions& o) {
  ExportResult r;
  auto warn = [&](const std::string& text) {
    std::fprintf(stderr, "zarvel-cli export: warning: %s\n", text.c_str());
    r.warnings.push_back(text);
  };
  auto fail = [&](const std::string& text) {
    r.exitCode = 1;
    r.error = text;
    return r;
  };
  std::ifstream in(o.sessionDir + "/clipsort.log", std::ios::binary);
  if (!in) return fail("cannot read " + o.sessionDir + "/clipsort.log");
  std::stringstream text;
  text << in.rdbuf();
  const ClipLog log = ParseClipLog(text.str());
  for (const std::string& w : log.warnings) warn(w);
  if (log.intervals.empty()) return fail("the clip log of " + o.sessionDir + " names no interval");

  // Tracks in order: local channels by index, then remote channels as they
  // first appear. A look at each file's header gives the rate and width.
  std::vector<Track> tracks;
  int fileRate = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const LogInterval& interval : log.intervals) {
      for (const LogPart& part : interval.parts) {
        if (part.local != (pass == 0)) continue;
        auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return SamePart(t, part); });
        if (it == tracks.end()) {
          Track t;
          t.local = part.local;
          t.user = part.user;
          t.channel = part.channel;
          t.channelName = part.channelName;
          tracks.push_back(std::move(t));
          it = tracks.end() - 1;
        }
        int rate = 0, channels = 0;
        const std::string path = IntervalPath(o.sessionDir, part.guid);
        it->kept = it->kept || ::access(path.c_str(), F_OK) == 0;
        if (PeekIntervalFormat(path, &rate, &channels)) {
          if (fileRate == 0) fileRate = rate;
          it->channels = std::max(it->channels, channels);
        }
      }
    }
    if (pass == 0) {
      std::stable_sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.channel < b.channel; });
    }
  }
  // A local channel whose intervals were not saved has nothing to export.
  tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.local && !t.kept; }),
               tracks.end());
  r.rate = o.rate ? o.rate : fileRate ? fileRate : 48000;
  if (!o.rate && !fileRate) warn("no interval file could be read; the tracks are silent at 48000 Hz");

  std::error_code ec;
  fs::create_directories(o.outDir, ec);
  if (!fs::is_directory(o.outDir)) return fail("cannot create the folder " + o.outDir);
  std::set<std::string> taken;  // lower case, for file systems that ignore it
  auto unique = [&](const std::string& base, const char* ext) {
    for (int n = 1;; ++n) {
      const std::string candidate = n == 1 ? base : base + " (" + std::to_string(n) + ")";
      std::string lower = candidate + ext;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (taken.insert(lower).second) return candidate;
    }
  };
  for (Track& t : tracks) {
    const std::string label = t.local ? "local - " + std::to_string(t.channel)
                                      : t.user + " - " + (t.channelName.empty() ? std::to_string(t.channel) : t.channelName);
    t.name = unique(SafeFileName(label), o.flac ? ".flac" : ".wav");
    t.file = t.name + ".wav";
    t.writer = std::make_unique<engine::WavFileWriter>(o.outDir + "/" + t.file, 24, t.channels, r.rate, false);
    if (!t.writer->IsOpen()) return fail("cannot create " + o.outDir + "/" + t.file);
  }

  std::vector<float> silence(4096 * 2, 0.0f);
  auto writeSilence = [&](Track& t, long frames) {
    const float* planes[2] = {silence.data(), silence.data() + 4096};
    for (long left = frames; left > 0; left -= 4096) t.writer->WriteFrames(planes, static_cast<int>(std::min(left, 4096L)));
  };
  Progress progress(static_cast<int>(log.intervals.size()));
  for (size_t k = 0; k < log.intervals.size(); ++k) {
    const LogInterval& interval = log.intervals[k];
    // As long as the engine's clock made it, its limits included.
    const long length = engine::IntervalLength(interval.bpm, interval.bpi, r.rate);
    r.intervalStart.push_back(r.frames);
    for (Track& t : tracks) {
      auto part = std::find_if(interval.parts.begin(), interval.parts.end(), [&](const LogPart& p) { return SamePart(t, p); });
      long written = 0;
      if (part != interval.parts.end()) {
        const std::string path = IntervalPath(o.sessionDir, part->guid);
        const DecodedInterval decoded = DecodeIntervalFile(path);
        if (!decoded.problem.empty()) {
          warn("interval " + std::to_string(interval.number) + " of \"" + t.name + "\": " + path + " is " +
               decoded.problem + "; silence there");
        } else {
          std::vector<std::vector<float>> planes;
          for (const std::vector<float>& plane : decoded.frames) planes.push_back(Resample(plane, decoded.rate, r.rate));
          // The mixer drops what a stream holds beyond its interval.
          written = std::min(length, static_cast<long>(planes[0].size()));
          const float* out[2] = {planes[0].data(), planes[planes.size() > 1 ? 1 : 0].data()};
          t.writer->WriteFrames(out, static_cast<int>(written));
        }
      }
      writeSilence(t, length - written);
    }
    r.frames += length;
    progress.Done(static_cast<int>(k + 1));
  }

  std::vector<ProjectTrack> project;
  for (Track& t : tracks) {
    t.writer.reset();  // completes the header
    const std::string path = o.outDir + "/" + t.file;
    const auto expected = static_cast<std::uintmax_t>(44 + r.frames * 3 * t.channels);
    if (fs::file_size(path, ec) != expected) return fail("could not write all of " + path);
    if (o.flac) {
      const std::string flac = t.name + ".flac";
      if (!ConvertToFlac(path, o.outDir + "/" + flac)) return fail("sox could not convert " + path + " to FLAC");
      fs::remove(path, ec);
      t.file = flac;
    }
    project.push_back({t.name, t.file});
    r.files.push_back(t.file);
  }
  const std::string base = o.outDir + "/" + SessionName(o.sessionDir);
  if (!WriteLof(base + ".lof", project)) return fail("cannot write " + base + ".lof");
  if (!WriteRpp(base + ".rpp", project, o.flac, r.rate, static_cast<double>(r.frames) / r.rate, log.intervals[0].bpm,
                log.intervals[0].bpi))
    return fail("cannot write " + base + ".rpp");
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
  if (o.flac && !HaveProgram("sox")) {
    std::fprintf(stderr, "zarvel-cli export: --format flac needs sox, which is not installed\n");
    return 1;
  }
  const ExportResult r = RunExport(o);
  if (r.exitCode != 0) {
    std::fprintf(stderr, "zarvel-cli export: %s\n", r.error.c_str());
    return r.exitCode;
  }
  std::printf("Exported %zu tracks of %zu intervals, %.1f s at %d Hz, to %s (%zu warnings)\n", r.files.size(),
              r.intervalStart.size(), static_cast<double>(r.frames) / r.rate, r.rate, o.outDir.c_str(), r.warnings.size());
  return 0;
}

}  // namespace exporter
