/*
 * Turns Params into preset text and back, with kFields as the one table of keys for both
 * directions. The file functions wrap the text functions with a size limit on reading and a
 * temporary file on writing.
 */
#include "modules/plimb/plimbpreset.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace plimb {
namespace {

constexpr char kHeader[] = "plimb preset 1";
constexpr size_t kMaxFileBytes = 4096;

struct Field {
  const char* key;
  double Params::*value;
};
constexpr Field kFields[] = {
    {"gain_db", &Params::gainDb}, {"highpass_hz", &Params::highpassHz}, {"delay_ms", &Params::delayMs},
    {"feedback", &Params::feedback}, {"mix", &Params::mix},
};

bool ParseNumber(const std::string& text, double* out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  // The whole text must be used up: "1.5x" and an empty text both fail.
  return ec == std::errc() && ptr == end;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

}  // namespace

std::string FormatPreset(const Params& p) {
  std::string text = std::string(kHeader) + "\n";
  for (const Field& f : kFields) {
    char number[64];
    // Without a precision this writes the shortest digits that read back as the same double, such
    // as 0.35.
    const auto [end, ec] = std::to_chars(number, number + sizeof number, p.*f.value);
    text += f.key;
    text += ' ';
    text.append(number, ec == std::errc() ? end : number);
    text += '\n';
  }
  return text;
}

bool ParsePreset(const std::string& text, Params* out) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || Trimmed(line) != kHeader) return false;
  // Works on a copy of the caller's values: keys not in the text keep them, and a failure halfway
  // changes nothing.
  Params p = *out;
  while (std::getline(lines, line)) {
    line = Trimmed(line);
    if (line.empty()) continue;
    const size_t space = line.find_first_of(" \t");
    // The line is trimmed already, so a key without a value has no space left in it.
    if (space == std::string::npos) return false;
    const std::string key = line.substr(0, space);
    const std::string value = Trimmed(line.substr(space));
    for (const Field& f : kFields) {
      // Only known keys have their number checked; when a key occurs twice, the last one counts.
      if (key == f.key && !ParseNumber(value, &(p.*f.value))) return false;
    }
  }
  *out = Clamped(p);
  return true;
}

bool ReadPresetFile(const std::string& path, Params* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // One byte over the limit, so that a longer file shows: 4096 bytes pass, 4097 do not.
  std::string text(kMaxFileBytes + 1, '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  if (got > kMaxFileBytes) return false;
  text.resize(got);
  if (text.find('\0') != std::string::npos) return false;
  return ParsePreset(text, out);
}

bool WritePresetFile(const std::string& path, const Params& p) {
  const std::string temporary = path + ".new";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  const std::string text = FormatPreset(p);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Closing flushes buffered data and can fail too; fclose stands first so that it runs even after
  // a failed write.
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace plimb
