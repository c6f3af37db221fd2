#include "tools/exportlog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/intervallength.h"
#include "net/messages.h"

namespace exporter {

namespace {

bool IsGuid(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool ParseIndex(const std::string& s, int* out) {
  if (s.empty() || s.size() > 2) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *out = std::atoi(s.c_str());
  return *out <= 31;
}

// `user GUID "NAME" INDEX "CHANNEL"`. Names are logged as they are, quotes
// included, so the split is at the first `" INDEX "` after the user's name:
// server-assigned user names hold no blanks, channel names may hold anything.
bool ParseUserLine(const std::string& line, LogPart* part) {
  if (line.size() < 5 + 32 + 2 || line.compare(0, 5, "user ") != 0) return false;
  part->guid = line.substr(5, 32);
  if (!IsGuid(part->guid) || line.compare(37, 2, " \"") != 0 || line.back() != '"') return false;
  const size_t nameStart = 39;
  for (size_t q = line.find('"', nameStart); q != std::string::npos && q + 1 < line.size(); q = line.find('"', q + 1)) {
    if (line[q + 1] != ' ') continue;
    const size_t digits = q + 2;
    const size_t close = line.find(' ', digits);
    // The channel name's opening quote, distinct from the line's last one.
    if (close == std::string::npos || close + 1 >= line.size() - 1 || line[close + 1] != '"') continue;
    if (!ParseIndex(line.substr(digits, close - digits), &part->channel)) continue;
    part->user = line.substr(nameStart, q - nameStart);
    part->channelName = line.substr(close + 2, line.size() - 1 - (close + 2));
    part->local = false;
    return true;
  }
  return false;
}

bool ParseLocalLine(const std::string& line, LogPart* part) {
  if (line.size() < 6 + 32 + 2 || line.compare(0, 6, "local ") != 0 || line[38] != ' ') return false;
  part->guid = line.substr(6, 32);
  part->local = true;
  return IsGuid(part->guid) && ParseIndex(line.substr(39), &part->channel);
}

bool ParseIntervalLine(const std::string& line, LogInterval* interval) {
  char* end = nullptr;
  const char* p = line.c_str() + 9;  // after "interval "
  const long number = std::strtol(p, &end, 10);
  if (end == p || *end != ' ') return false;
  p = end + 1;
  const double bpm = std::strtod(p, &end);
  if (end == p || *end != ' ') return false;
  p = end + 1;
  const long bpi = std::strtol(p, &end, 10);
  if (end == p || *end) return false;
  // Wider than any server allows, narrow enough that an interval stays a
  // sane length.
  if (!(bpm >= 1 && bpm <= 1000) || bpi < 1 || bpi > 4096) return false;
  interval->number = static_cast<int>(number);
  interval->bpm = bpm;
  interval->bpi = static_cast<int>(bpi);
  return true;
}

}  // namespace

double LongestIntervalSeconds() { return engine::IntervalSeconds(net::kMinBpm, net::kMaxBpi); }

long IntervalLength(const LogInterval& interval, int rate) {
  // By the engine's clock, which counts no interval longer than a server can
  // make either.
  return std::min(engine::IntervalLength(interval.bpm, interval.bpi, rate),
                  engine::IntervalLength(net::kMinBpm, net::kMaxBpi, rate));
}

ClipLog ParseClipLog(const std::string& text) {
  ClipLog log;
  // A log of nothing but bad lines would otherwise say so once per line.
  constexpr size_t kMaxWarnings = 100;
  long unsaid = 0;
  auto warn = [&](const std::string& w) {
    if (log.warnings.size() < kMaxWarnings)
      log.warnings.push_back(w);
    else
      ++unsaid;
  };
  size_t at = 0;
  int lineNumber = 0;
  for (;;) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      if (at < text.size()) warn("clip log ends in a partial line " + std::to_string(lineNumber + 1) + ", left out");
      break;
    }
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "clip log line " + std::to_string(lineNumber);
    // The mix going on in a new WAV file says nothing about the parts.
    if (line.empty() || line == "end" || line.rfind("wavfile ", 0) == 0) continue;
    if (line.rfind("interval ", 0) == 0) {
      LogInterval interval;
      if (!ParseIntervalLine(line, &interval)) {
        // Its parts still belong to an interval of its own; without a tempo
        // it takes the one before.
        if (log.intervals.empty()) {
          warn(where + ": unreadable interval line, left out");
          continue;
        }
        warn(where + ": unreadable interval line, taken at the previous tempo");
        interval = log.intervals.back();
        interval.parts.clear();
        ++interval.number;
      } else if (engine::IntervalSeconds(interval.bpm, interval.bpi) > LongestIntervalSeconds()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ": an interval of %d beats at %.2f BPM is longer than a server can make one; cut to %.0f s",
                      interval.bpi, interval.bpm, LongestIntervalSeconds());
        warn(where + text);
      }
      log.intervals.push_back(interval);
      continue;
    }
    LogPart part;
    const bool user = line.rfind("user ", 0) == 0;
    if (!user && line.rfind("local ", 0) != 0) {
      warn(where + ": unknown line, left out");
      continue;
    }
    if (!(user ? ParseUserLine(line, &part) : ParseLocalLine(line, &part))) {
      warn(where + ": unreadable " + (user ? "user" : "local") + " line, left out");
      continue;
    }
    if (log.intervals.empty()) {
      warn(where + ": before the first interval, left out");
      continue;
    }
    log.intervals.back().parts.push_back(part);
  }
  if (unsaid > 0) log.warnings.push_back("and " + std::to_string(unsaid) + " more clip log lines like these");
  return log;
}

}  // namespace exporter
