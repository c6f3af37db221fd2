#pragma once
// Reading a session's clip log back: which interval file played where, and
// how long each interval was. The log is written line by line while a jam
// runs, so a crash can leave its last line half written; only whole lines
// count.
#include <string>
#include <vector>

namespace exporter {

struct LogPart {
  std::string guid;  // 32 lowercase hexadecimal digits, checked
  bool local = false;
  std::string user;         // remote parts only
  int channel = 0;          // channel index
  std::string channelName;  // remote parts only
};

struct LogInterval {
  int number = 0;
  double bpm = 0;
  int bpi = 0;
  std::vector<LogPart> parts;  // the intervals that played during this one
};

struct ClipLog {
  std::vector<LogInterval> intervals;  // from the first "interval" line on
  std::vector<std::string> warnings;   // lines skipped, and why
};

// Parses the bytes of a clip log. Never fails: what cannot be read is left
// out with a warning (the first hundred of them each by itself, the rest
// counted in one).
ClipLog ParseClipLog(const std::string& text);

// The longest interval a server can make: its longest in beats at its
// slowest tempo, in seconds.
double LongestIntervalSeconds();

// The frames an interval of the log takes in an export at `rate`: its
// length by the engine's clock, but no longer than a server can make one
// (the log line that asks for more gets a warning).
long IntervalLength(const LogInterval& interval, int rate);

}  // namespace exporter
