/*
 * Reads and rewrites ini files as a stream, without loading them whole. LineScanner cuts the file
 * into lines with their byte offsets, ScanSection matches these against the wanted keys, and
 * reading and writing differ in the callbacks they pass to it. Writing takes two passes: the scan
 * collects edits as offsets into the old file, then CopyWithEdits copies that file into a
 * FileReplacement with the edits made, and Commit follows only a complete copy. The functions for
 * one key call the section functions with a list of one.
 */
#include "platform/profile.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

// Holds null when the file cannot be opened; LineScanner treats that as an empty file, which lets
// a write start a new one.
File OpenForReading(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), &std::fclose); }

// One line of the file as it lies there: where it starts, where its text ends
// (before any "\r\n") and where the next line starts.
struct Line {
  std::string text;  // empty for an over-long line
  bool overlong = false;
  // Byte offsets in the file: "a=b\r\n" at 0 has textEnd 3 and end 5.
  long long start = 0, textEnd = 0, end = 0;
  bool newline = false;
};

// Lines one after another in one pass, holding at most one short line.
class LineScanner {
 public:
  explicit LineScanner(FILE* file) : m_file(file) {}

  bool Next(Line& line) {
    line.text.clear();
    line.overlong = false;
    line.newline = false;
    line.start = m_offset;
    bool any = false;
    // Kept across buffer refills, since a "\r" may end one buffer and its "\n" begin the next.
    bool carriageReturn = false;  // the last byte of the line so far
    for (;;) {
      if (m_pos == m_length) {
        m_length = m_file ? std::fread(m_buffer, 1, sizeof m_buffer, m_file) : 0;
        m_pos = 0;
        if (m_length == 0) break;
      }
      const char* from = m_buffer + m_pos;
      const char* newline = static_cast<const char*>(std::memchr(from, '\n', m_length - m_pos));
      const size_t n = newline ? static_cast<size_t>(newline - from) : m_length - m_pos;
      if (n > 0) {
        any = true;
        carriageReturn = from[n - 1] == '\r';
        // The one extra byte leaves room for a "\r", which is taken off below before the real
        // limit is checked.
        if (!line.overlong && line.text.size() + n <= kLongestProfileLine + 1) {
          line.text.append(from, n);
        } else {
          // The text is dropped but the scan runs on to the line's end, so the offsets stay right.
          line.overlong = true;
          line.text.clear();
        }
      }
      m_pos += n;
      m_offset += static_cast<long long>(n);
      if (newline) {
        ++m_pos;
        ++m_offset;
        // An empty line is still a line; only the end of the file with no bytes before it returns
        // false.
        line.newline = any = true;
        break;
      }
    }
    line.end = m_offset;
    line.textEnd = m_offset - (line.newline ? 1 : 0) - (carriageReturn ? 1 : 0);
    if (carriageReturn && !line.text.empty()) line.text.pop_back();
    if (line.text.size() > kLongestProfileLine) {
      line.overlong = true;
      line.text.clear();
    }
    return any;
  }

 private:
  FILE* m_file;
  char m_buffer[64 * 1024];
  size_t m_pos = 0, m_length = 0;
  long long m_offset = 0;
};

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// "[name]" -> name; anything else is not a section line.
bool SectionName(const Line& line, std::string& name) {
  if (line.overlong) return false;
  const std::string t = Trim(line.text);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  // Text after the first ']' is ignored: "[ a ] x" gives "a".
  name = Trim(t.substr(1, close - 1));
  return true;
}

// "key=value" -> key and value, trimmed.
bool KeyValue(const Line& line, std::string& key, std::string& value) {
  if (line.overlong) return false;
  // The first '=' splits, so "a=b=c" has the value "b=c".
  const size_t eq = line.text.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(line.text.substr(0, eq));
  value = Trim(line.text.substr(eq + 1));
  return !key.empty();
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Calls found(index, line, value) for the first line of each wanted key in
// section, and section(line, header) for every line of the file, in order.
template <typename Found, typename Each>
void ScanSection(FILE* file, const char* section, const std::vector<ProfileValue>& values, Found found, Each each) {
  std::vector<bool> seen(values.size(), false);
  LineScanner scanner(file);
  Line line;
  bool inSection = false;
  while (scanner.Next(line)) {
    std::string name, key, value;
    const bool header = SectionName(line, name);
    // Each header switches this on or off, so a later section of the same name is searched too.
    if (header) inSection = SameName(name, section);
    each(line, header, inSection);
    if (header || !inSection || !KeyValue(line, key, value)) continue;
    for (size_t i = 0; i < values.size(); ++i) {
      // Once a key has been met, later lines with it are passed over.
      if (seen[i] || !SameName(key, values[i].key)) continue;
      seen[i] = true;
      found(i, line, value);
    }
  }
}

// Puts text in place of the erase bytes at offset at; erase 0 is a plain insertion.
struct Edit {
  long long at, erase;
  std::string text;
};

// Copies the file to out with the edits made, in one pass over it.
bool CopyWithEdits(FILE* in, std::vector<Edit> edits, FileReplacement& out) {
  // The copy only moves forward, so edits must be in offset order. Added keys are pushed last but
  // may belong before a replaced line in a later section of the same name.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  if (in) std::rewind(in);
  char buffer[64 * 1024];
  long long pos = 0;
  // Moves the bytes up to offset, to out or (keep false) nowhere.
  auto advance = [&](long long offset, bool keep) {
    while (in && pos < offset) {
      const size_t want = static_cast<size_t>(std::min<long long>(offset - pos, sizeof buffer));
      const size_t n = std::fread(buffer, 1, want, in);
      // The end of the file is a normal finish, a read error is not; the last call below relies on
      // this.
      if (n == 0) return !std::ferror(in);
      if (keep && !out.Write(buffer, n)) return false;
      pos += static_cast<long long>(n);
    }
    return true;
  };
  for (const Edit& e : edits) {
    // Setting a to 2 in "[s]\na=1\n" copies 4 bytes, writes "a=2" and skips 3; the old line end
    // follows with the rest.
    if (!advance(e.at, true) || !out.Write(e.text.data(), e.text.size()) || !advance(e.at + e.erase, false))
      return false;
  }
  return advance(std::numeric_limits<long long>::max(), true);
}

}  // namespace

std::string ProfilePath(const char* fileName) {
  const std::string name = fileName ? fileName : "";
  if (name.find('/') != std::string::npos) return name;
  return GetSettingsFolder() + "/" + name;
}

void ReadProfileSection(const char* section, std::vector<ProfileValue>& values, const char* fileName) {
  File file = OpenForReading(ProfilePath(fileName));
  if (!file) return;
  ScanSection(
      file.get(), section, values,
      [&](size_t i, const Line&, const std::string& value) {
        values[i].value = value;
        values[i].found = true;
      },
      [](const Line&, bool, bool) {});
}

bool WriteProfileSection(const char* section, const std::vector<ProfileValue>& values, const char* fileName) {
  const std::string path = ProfilePath(fileName);
  File file = OpenForReading(path);
  std::vector<Edit> edits;
  std::vector<bool> replaced(values.size(), false);
  // Keys not in the file go after the last line with text in the first
  // section of that name.
  bool sectionFound = false, sectionOver = false, insertNeedsNewline = false, lastNewline = true;
  long long insertAt = 0, fileEnd = 0;
  ScanSection(
      file.get(), section, values,
      [&](size_t i, const Line& line, const std::string&) {
        // Erases only up to textEnd, so the line keeps its own "\n" or "\r\n".
        edits.push_back({line.start, line.textEnd - line.start, values[i].key + "=" + values[i].value});
        replaced[i] = true;
      },
      [&](const Line& line, bool header, bool inSection) {
        fileEnd = line.end;
        lastNewline = line.newline;
        // The next header closes the place for new keys, even when it repeats the name.
        if (header && sectionFound) sectionOver = true;
        if (!inSection || sectionOver) return;
        // Blank lines do not move the place: in "[s]\na=1\n\n[t]\n" a new key goes in at 8, before
        // the blank line.
        if (header || line.overlong || !Trim(line.text).empty()) {
          sectionFound = true;
          insertAt = line.end;
          insertNeedsNewline = !line.newline;
        }
      });
  // A read error ends the scan like the end of the file would, so the offsets may cover only part
  // of it. This check must precede CopyWithEdits, whose rewind clears the error.
  if (file && std::ferror(file.get())) return false;
  std::string added;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!replaced[i]) added += values[i].key + "=" + values[i].value + "\n";
  }
  if (!added.empty()) {
    if (sectionFound) {
      edits.push_back({insertAt, 0, (insertNeedsNewline ? "\n" : "") + added});
    } else {
      // For a missing file fileEnd is 0 and lastNewline still true, so the new file starts
      // directly with the section header.
      edits.push_back({fileEnd, 0, (lastNewline ? "" : "\n") + std::string("[") + section + "]\n" + added});
    }
  }
  FileReplacement out(path, 0644);
  return CopyWithEdits(file.get(), std::move(edits), out) && out.Commit();
}

int ProfileValueInt(const std::string& value, int defaultValue) {
  const char* text = value.c_str();
  char* end = nullptr;
  const long long parsed = strtoll(text, &end, 10);
  if (end == text) return defaultValue;
  // 4294967295 has all its low 32 bits set and comes out as -1.
  return static_cast<int>(static_cast<unsigned long long>(parsed) & 0xffffffffULL);
}

int GetProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
  std::vector<ProfileValue> values{{key, "", false}};
  ReadProfileSection(section, values, fileName);
  return values[0].found ? ProfileValueInt(values[0].value, defaultValue) : defaultValue;
}

std::string GetProfileString(const char* section, const char* key, const char* defaultValue, const char* fileName) {
  std::vector<ProfileValue> values{{key, "", false}};
  ReadProfileSection(section, values, fileName);
  if (!values[0].found) return defaultValue ? defaultValue : "";
  std::string v = values[0].value;
  // A lone quote or an unmatched pair stays. ReadProfileSection leaves quotes in place; they are
  // removed only here.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

bool WriteProfileString(const char* section, const char* key, const char* value, const char* fileName) {
  // A null value is written as "key=" and does not remove the key.
  return WriteProfileSection(section, {{key, value ? value : "", false}}, fileName);
}

}  // namespace platform
