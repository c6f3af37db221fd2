#pragma once
// Checking a recorded jam interval by interval: each remote interval that a
// client's clip log places must sound in its mix (output.wav) from the
// boundary its boundary log gives, and the boundaries must be as far apart as
// the logged tempo makes them. With the sender's session each interval's lag
// is known (its "local" line against the receiver's "user" line), and the
// underruns in the client's debug output (ZARVEL_DEBUG_LEVEL=1) that are no
// fault are told apart: an interval recorded before a tempo change is shorter
// than the one it is heard in, and the sender's last interval is cut off
// when it leaves.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/intervallength.h"
#include "tests/tools/exportsession.h"
#include "tools/exportaudio.h"
#include "tools/exportlog.h"

namespace testsupport {

inline std::string ReadAllText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The left channel of a PCM WAV, read a window at a time.
class WavReader {
 public:
  WavReader() = default;
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;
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
inline long BestOffset(WavReader& mix, long at, const std::vector<float>& part, double* score) {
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


struct JamCheck {
  bool ok = false;  // the recording could be read at all
  size_t intervals = 0, boundaries = 0;
  int heard = 0;
  int silent = 0;        // intervals without the other's part between the first and the last heard
  int notArrived = 0;    // the sender's intervals between the first and last heard that were never heard
  long worstOffset = 0;  // frames from the boundary, of the worst heard onset
  int worstAt = -1;      // its interval number
  int beyondBlock = 0, unreadable = 0, notInMix = 0, spacingErrors = 0;
  int underruns = 0, tempoUnderruns = 0, cutUnderruns = 0;
  std::vector<int> lags;  // per heard interval, in order: receiver's interval number minus sender's
};

inline JamCheck CheckJam(const std::string& dir, const std::string& boundaryLog, long block, const std::string& senderDir,
                         const std::string& clientLog) {
  JamCheck r;
  const exporter::ClipLog log = exporter::ParseClipLog(ReadAllText(dir + "/clipsort.log"));
  std::vector<long> bounds;
  std::istringstream b(ReadAllText(boundaryLog));
  for (long v; b >> v;) bounds.push_back(v);
  WavReader mix;
  if (!mix.Open(dir + "/output.wav")) return r;
  r.ok = true;
  r.intervals = log.intervals.size();
  r.boundaries = bounds.size();

  std::map<std::string, int> sentAt;
  std::map<std::string, long> sentLength;
  std::vector<std::string> sentOrder;
  const exporter::ClipLog sent = exporter::ParseClipLog(ReadAllText(senderDir + "/clipsort.log"));
  for (const exporter::LogInterval& i : sent.intervals) {
    for (const exporter::LogPart& p : i.parts) {
      if (!p.local) continue;
      sentAt[p.guid] = i.number;
      sentLength[p.guid] = engine::IntervalLength(i.bpm, i.bpi, mix.Rate());
      sentOrder.push_back(p.guid);
    }
  }
  std::map<std::string, long> heardLength;
  std::set<std::string> logged;
  for (const exporter::LogInterval& i : log.intervals) {
    for (const exporter::LogPart& p : i.parts) {
      if (p.local) continue;
      heardLength[p.guid] = engine::IntervalLength(i.bpm, i.bpi, mix.Rate());
      logged.insert(p.guid);
    }
  }
  std::istringstream debug(ReadAllText(clientLog));
  for (std::string line; std::getline(debug, line);) {
    if (line.rfind("underrun ", 0) != 0) continue;
    const size_t on = line.find(" on ");
    const std::string guid = on == std::string::npos ? "" : line.substr(on + 4, 32);
    if (!sentOrder.empty() && guid == sentOrder.back()) {
      ++r.cutUnderruns;
    } else if (sentLength.count(guid) && heardLength.count(guid) && sentLength[guid] < heardLength[guid]) {
      ++r.tempoUnderruns;
    } else {
      ++r.underruns;
    }
  }

  const size_t n = std::min(bounds.size(), log.intervals.size());
  int firstHeard = -1, lastHeard = -1;
  for (size_t k = 0; k < n; ++k) {
    const exporter::LogInterval& interval = log.intervals[k];
    if (k + 1 < n && bounds[k + 1] - bounds[k] != engine::IntervalLength(interval.bpm, interval.bpi, mix.Rate()))
      ++r.spacingErrors;
    if (bounds[k] + kTemplate + kSearch > mix.Frames()) break;  // the recording ended
    bool any = false;
    for (const exporter::LogPart& p : interval.parts) {
      if (p.local) continue;
      any = true;
      const std::string path = dir + "/" + p.guid.substr(0, 1) + "/" + p.guid + ".OGG";
      std::string problem;
      const exporter::IntervalFormat format = exporter::PeekIntervalFormat(path);
      const std::vector<float> frames =
          format.rate == mix.Rate() ? exporttest::DecodeWhole(path, mix.Rate(), &problem) : std::vector<float>();
      if (!format.problem.empty() || format.rate != mix.Rate() || !problem.empty() ||
          static_cast<long>(frames.size()) < kTemplate) {
        ++r.unreadable;
        continue;
      }
      double score = 0;
      const long offset = BestOffset(mix, bounds[k], frames, &score);
      if (score < 0.5) {
        ++r.notInMix;
        continue;
      }
      ++r.heard;
      if (r.worstAt < 0 || std::labs(offset) > std::labs(r.worstOffset)) {
        r.worstOffset = offset;
        r.worstAt = interval.number;
      }
      r.beyondBlock += std::labs(offset) > block;
      const auto s = sentAt.find(p.guid);
      if (s != sentAt.end()) r.lags.push_back(interval.number - s->second);
    }
    if (any) {
      if (firstHeard < 0) firstHeard = static_cast<int>(k);
      lastHeard = static_cast<int>(k);
    }
  }
  for (int k = firstHeard; k >= 0 && k <= lastHeard; ++k) {
    bool any = false;
    for (const exporter::LogPart& p : log.intervals[static_cast<size_t>(k)].parts) any = any || !p.local;
    r.silent += !any;
  }
  // Of the sender's intervals from the first to the last one heard, those
  // that never were.
  size_t first = sentOrder.size(), last = 0;
  for (size_t i = 0; i < sentOrder.size(); ++i) {
    if (!logged.count(sentOrder[i])) continue;
    first = std::min(first, i);
    last = i;
  }
  for (size_t i = first; i < sentOrder.size() && i <= last; ++i) r.notArrived += !logged.count(sentOrder[i]);
  return r;
}

inline void PrintJamCheck(const JamCheck& r, long block) {
  std::printf("intervals %zu (boundaries %zu), heard %d, silent between the first and last heard %d, never heard %d, "
              "worst onset offset %ld frames (interval %d), beyond %ld frames %d, unreadable %d, not found in the mix %d, "
              "boundary spacing errors %d\n",
              r.intervals, r.boundaries, r.heard, r.silent, r.notArrived, r.worstOffset, r.worstAt, block, r.beyondBlock,
              r.unreadable, r.notInMix, r.spacingErrors);
  std::printf("underruns %d (besides %d where an interval from before a tempo change ran out, %d in the sender's "
              "cut-off last interval)\n",
              r.underruns, r.tempoUnderruns, r.cutUnderruns);
  std::map<int, int> lags;
  for (int lag : r.lags) ++lags[lag];
  std::printf("heard late by (receiver's interval number minus sender's):");
  for (const auto& [lag, count] : lags) std::printf(" %d: %d intervals;", lag, count);
  std::printf("\n");
}

}  // namespace testsupport
