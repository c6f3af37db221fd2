// zarvel-soak-check: checks one client's recording of a long jam, interval by
// interval: each remote interval the clip log places must sound in the mix
// (output.wav) from the boundary the boundary log gives, and the boundaries
// must be as far apart as the logged tempo makes them.
//   usage: zarvel-soak-check SESSION_DIR BOUNDARY_LOG BLOCK SENDER_SESSION_DIR CLIENT_LOG
// The sender's session tells how many intervals late each one was heard (its
// "local" line against the receiver's "user" line) and which underruns in the
// client's output (ZARVEL_DEBUG_LEVEL=1) are no fault: an interval recorded
// before a tempo change is shorter or longer than the one it is heard in, and
// the sender's last interval is cut off when it leaves.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/exportaudio.h"
#include "tools/exportlog.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The left channel of a PCM WAV, read a window at a time.
class WavReader {
 public:
  bool Open(const std::string& path) {
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) return false;
    unsigned char h[12];
    if (std::fread(h, 1, 12, m_file) != 12 || std::string(reinterpret_cast<char*>(h), 4) != "RIFF") return false;
    for (;;) {
      unsigned char c[8];
      if (std::fread(c, 1, 8, m_file) != 8) return false;
      const long size = c[4] | c[5] << 8 | c[6] << 16 | static_cast<long>(c[7]) << 24;
      const std::string id(reinterpret_cast<char*>(c), 4);
      if (id == "fmt ") {
        unsigned char f[16];
        if (size < 16 || std::fread(f, 1, 16, m_file) != 16) return false;
        m_channels = f[2] | f[3] << 8;
        m_rate = f[4] | f[5] << 8 | f[6] << 16;
        m_bytes = (f[14] | f[15] << 8) / 8;
        std::fseek(m_file, size - 16, SEEK_CUR);
      } else if (id == "data") {
        m_data = std::ftell(m_file);
        m_frames = size / (m_bytes * m_channels);
        return m_bytes == 2 || m_bytes == 3;
      } else {
        std::fseek(m_file, size, SEEK_CUR);
      }
    }
  }
  ~WavReader() {
    if (m_file) std::fclose(m_file);
  }
  // Frames [from, from + n) of the left channel; zeros outside the file.
  std::vector<float> Left(long from, long n) {
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    const long first = std::max(0L, from), last = std::min(m_frames, from + n);
    if (first >= last) return out;
    const long frame = m_bytes * m_channels;
    std::vector<unsigned char> raw(static_cast<size_t>((last - first) * frame));
    std::fseek(m_file, m_data + first * frame, SEEK_SET);
    if (std::fread(raw.data(), 1, raw.size(), m_file) != raw.size()) return out;
    for (long i = first; i < last; ++i) {
      const unsigned char* p = raw.data() + (i - first) * frame;
      const int v = m_bytes == 3 ? (p[0] << 8 | p[1] << 16 | p[2] << 24) >> 8 : static_cast<int16_t>(p[0] | p[1] << 8);
      out[static_cast<size_t>(i - from)] = static_cast<float>(v) / (m_bytes == 3 ? 8388608.0f : 32768.0f);
    }
    return out;
  }
  int Rate() const { return m_rate; }
  long Frames() const { return m_frames; }

 private:
  FILE* m_file = nullptr;
  int m_channels = 0, m_rate = 0, m_bytes = 0;
  long m_data = 0, m_frames = 0;
};

constexpr long kTemplate = 2048, kSearch = 2048;

// Where, relative to `at`, the interval's first frames best match the mix,
// and how well (normalised correlation).
long BestOffset(WavReader& mix, long at, const std::vector<float>& part, double* score) {
  const std::vector<float> m = mix.Left(at - kSearch, 2 * kSearch + kTemplate);
  double tt = 0;
  for (long i = 0; i < kTemplate; ++i) tt += part[static_cast<size_t>(i)] * part[static_cast<size_t>(i)];
  long best = 0;
  *score = -1;
  for (long d = -kSearch; d <= kSearch; ++d) {
    double tm = 0, mm = 0;
    for (long i = 0; i < kTemplate; ++i) {
      const float x = m[static_cast<size_t>(d + kSearch + i)];
      tm += part[static_cast<size_t>(i)] * x;
      mm += x * x;
    }
    const double s = mm > 0 && tt > 0 ? tm / std::sqrt(tt * mm) : 0;
    if (s > *score) {
      *score = s;
      best = d;
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: zarvel-soak-check SESSION_DIR BOUNDARY_LOG BLOCK SENDER_SESSION_DIR CLIENT_LOG\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long block = std::atol(argv[3]);
  const exporter::ClipLog log = exporter::ParseClipLog(ReadAll(dir + "/clipsort.log"));
  std::vector<long> bounds;
  std::istringstream b(ReadAll(argv[2]));
  for (long v; b >> v;) bounds.push_back(v);
  WavReader mix;
  if (!mix.Open(dir + "/output.wav")) {
    std::fprintf(stderr, "zarvel-soak-check: cannot read %s/output.wav\n", dir.c_str());
    return 1;
  }
  // The sender's interval number and length of each of its uploads.
  std::map<std::string, int> sentAt;
  std::map<std::string, long> sentLength;
  std::string lastSent;
  const exporter::ClipLog sent = exporter::ParseClipLog(ReadAll(std::string(argv[4]) + "/clipsort.log"));
  for (const exporter::LogInterval& i : sent.intervals) {
    for (const exporter::LogPart& p : i.parts) {
      if (!p.local) continue;
      sentAt[p.guid] = i.number;
      sentLength[p.guid] = exporter::IntervalFrames(i.bpm, i.bpi, mix.Rate());
      lastSent = p.guid;
    }
  }
  std::map<std::string, long> heardLength;
  for (const exporter::LogInterval& i : log.intervals)
    for (const exporter::LogPart& p : i.parts)
      if (!p.local) heardLength[p.guid] = exporter::IntervalFrames(i.bpm, i.bpi, mix.Rate());
  int underruns = 0, tempoUnderruns = 0, cutUnderruns = 0;
  std::istringstream clientLog(ReadAll(argv[5]));
  for (std::string line; std::getline(clientLog, line);) {
    if (line.rfind("underrun ", 0) != 0) continue;
    const size_t on = line.find(" on ");
    const std::string guid = on == std::string::npos ? "" : line.substr(on + 4, 32);
    if (guid == lastSent) {
      ++cutUnderruns;
    } else if (sentLength.count(guid) && heardLength.count(guid) && sentLength[guid] < heardLength[guid]) {
      ++tempoUnderruns;
    } else {
      ++underruns;
    }
  }

  const size_t n = std::min(bounds.size(), log.intervals.size());
  int lengthErrors = 0, heard = 0, missed = 0, off = 0, unreadable = 0, unmatched = 0;
  long worst = 0;
  int worstAt = -1, firstHeard = -1, lastHeard = -1;
  std::map<int, int> lags;  // intervals late -> count
  for (size_t k = 0; k < n; ++k) {
    const exporter::LogInterval& interval = log.intervals[k];
    if (k + 1 < n && bounds[k + 1] - bounds[k] != exporter::IntervalFrames(interval.bpm, interval.bpi, mix.Rate()))
      ++lengthErrors;
    if (bounds[k] + kTemplate + kSearch > mix.Frames()) break;  // the recording ended
    bool any = false;
    for (const exporter::LogPart& p : interval.parts) {
      if (p.local) continue;
      any = true;
      const exporter::DecodedInterval d = exporter::DecodeIntervalFile(dir + "/" + p.guid.substr(0, 1) + "/" + p.guid + ".OGG");
      if (!d.problem.empty() || d.rate != mix.Rate() || static_cast<long>(d.frames[0].size()) < kTemplate) {
        ++unreadable;
        continue;
      }
      double score = 0;
      const long offset = BestOffset(mix, bounds[k], d.frames[0], &score);
      if (score < 0.5) {
        ++unmatched;
        continue;
      }
      ++heard;
      if (worstAt < 0 || std::labs(offset) > std::labs(worst)) {
        worst = offset;
        worstAt = interval.number;
      }
      off += std::labs(offset) > block;
      const auto sent = sentAt.find(p.guid);
      if (sent != sentAt.end()) ++lags[interval.number - sent->second];
    }
    if (any) {
      if (firstHeard < 0) firstHeard = static_cast<int>(k);
      lastHeard = static_cast<int>(k);
    }
  }
  for (int k = firstHeard; k >= 0 && k <= lastHeard; ++k) {
    bool any = false;
    for (const exporter::LogPart& p : log.intervals[static_cast<size_t>(k)].parts) any = any || !p.local;
    missed += !any;
  }
  std::printf("intervals %zu (boundaries %zu), heard %d, silent between the first and last heard %d, "
              "worst onset offset %ld frames (interval %d), beyond %ld frames %d, unreadable %d, not found in the mix %d, "
              "boundary spacing errors %d\n",
              log.intervals.size(), bounds.size(), heard, missed, worst, worstAt, block, off, unreadable, unmatched,
              lengthErrors);
  std::printf("underruns %d (besides %d where an interval from before a tempo change ran out, %d in the sender's "
              "cut-off last interval)\n",
              underruns, tempoUnderruns, cutUnderruns);
  if (!lags.empty()) {
    std::printf("heard late by (receiver's interval number minus sender's):");
    for (const auto& [lag, count] : lags) std::printf(" %d: %d intervals;", lag, count);
    std::printf("\n");
  }
  return off || unmatched || lengthErrors || missed || underruns ? 1 : 0;
}
