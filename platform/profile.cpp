/*
 * Reads and writes ini text by loading the file into lines and walking them from the top, with a
 * flag that says whether the current line lies in the wanted section. Reader and writer classify
 * lines with the same helpers, so a value that was written is found again by the same rules.
 * Nothing is cached: each call reads the file anew, and a write puts the whole text back.
 */
#include "platform/profile.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

// A file that cannot be opened gives no lines, which the readers treat as a missing key and the
// writer as an empty file to start from.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // A CRLF file loses its '\r' here, and WriteProfileString then puts it back with plain '\n'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// "[name]" -> name; anything else is not a section line.
bool SectionName(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  // Text after the bracket is ignored: in "[Audio] x" close is 6, so the five characters from 1
  // are the name.
  name = Trim(t.substr(1, close - 1));
  return true;
}

// "key=value" -> key and value, trimmed.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  // The first '=' splits, so "a=b=c" gives "a" and "b=c".
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty();
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

std::string ProfilePath(const char* fileName) {
  const std::string name = fileName ? fileName : "";
  if (name.find('/') != std::string::npos) return name;
  return GetSettingsFolder() + "/" + name;
}

namespace {
// The raw (trimmed) value of key in section, or false.
bool FindValue(const char* section, const char* key, const char* fileName, std::string& value) {
  bool inSection = false;
  for (const std::string& line : ReadLines(ProfilePath(fileName))) {
    std::string name, k;
    if (SectionName(line, name)) {
      inSection = SameName(name, section);
      continue;
    }
    // KeyValue overwrites value on other keys' lines too, so value means something only when this
    // returns true.
    if (inSection && KeyValue(line, k, value) && SameName(k, key)) return true;
  }
  return false;
}
}  // namespace

int GetProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
  std::string v;
  if (!FindValue(section, key, fileName, v)) return defaultValue;
  const char* text = v.c_str();
  char* end = nullptr;
  // Parsed at 64 bits so that a number above INT_MAX survives until the mask below: 4294967295
  // comes back as -1.
  const long long parsed = strtoll(text, &end, 10);
  if (end == text) return defaultValue;
  // Out-of-range numbers keep their low 32 bits, as an integer field would.
  return static_cast<int>(static_cast<unsigned long long>(parsed) & 0xffffffffULL);
}

std::string GetProfileString(const char* section, const char* key, const char* defaultValue, const char* fileName) {
  std::string v;
  if (!FindValue(section, key, fileName, v)) return defaultValue ? defaultValue : "";
  // The size check keeps a lone quote character as it is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

bool WriteProfileString(const char* section, const char* key, const char* value, const char* fileName) {
  const std::string path = ProfilePath(fileName);
  std::vector<std::string> lines = ReadLines(path);
  const std::string entry = std::string(key) + "=" + value;
  bool inSection = false, done = false;
  size_t sectionEnd = lines.size();  // insertion point after the last line of the section
  bool sectionFound = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string name, k, v;
    if (SectionName(lines[i], name)) {
      // The next header ends the search, so only the first section of that name is ever changed.
      if (inSection) break;
      inSection = SameName(name, section);
      if (inSection) {
        sectionFound = true;
        sectionEnd = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    // Blank lines do not move the insertion point: with "[A]", "x=1", "", "[B]" it stays at 2, and
    // a new key lands before the blank line.
    if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
    if (KeyValue(lines[i], k, v) && SameName(k, key)) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (sectionFound) {
      lines.insert(lines.begin() + static_cast<long>(sectionEnd), entry);
    } else {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return ReplaceFileWhole(path, text.data(), text.size(), 0644);
}

}  // namespace platform
