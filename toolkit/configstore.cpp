/*
 * Keeps text entries in a map behind one mutex and passes integers through the same text calls in
 * decimal form. The calls that touch the map take the lock themselves, and the mutex is not
 * recursive, so SetInt and GetInt must call SetString and GetString without holding it. Values
 * leave as copies made under the lock, so no caller keeps a pointer into the map.
 */
#include "toolkit/configstore.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debug.h"

namespace toolkit {

bool ConfigStore::IsLegalName(const char* name) {
  if (name == nullptr) return false;
  // Letters, digits, punctuation (which holds "|" and "_") and white space,
  // judged byte by byte as in the C locale whatever locale the program runs in.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    // The unsigned bytes make 0xC3, the lead byte of a UTF-8 "é", compare as 195 and be refused.
    // An empty name passes.
    if (!((*p >= 0x20 && *p <= 0x7e) || (*p >= '\t' && *p <= '\r'))) return false;
  }
  return true;
}

bool ConfigStore::SetString(const char* name, const char* value) {
  // Comes before the map is touched because a std::string must not be built from null.
  if (!IsLegalName(name)) {
    platform::DebugOutput("illegal name given\n");
    return false;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  if (value == nullptr) {
    m_entries.erase(name);
  } else {
    m_entries.insert_or_assign(std::string(name), std::string(value));
  }
  return true;
}

bool ConfigStore::GetString(const char* name, char* buffer, int size, const char* def) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = name ? m_entries.find(name) : m_entries.end();
  const bool found = it != m_entries.end();
  const char* text = found ? it->second.c_str() : (def ? def : "");
  if (buffer != nullptr && size > 0) {
    size_t n = std::strlen(text);
    // With size 4 and "hello", n drops from 5 to 3 and the terminator lands in buffer[3].
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
  }
  return found;
}

bool ConfigStore::Get(const char* name, std::string& out) const {
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_entries.find(name);
  if (it == m_entries.end()) return false;
  out = it->second;
  return true;
}

bool ConfigStore::SetInt(const char* name, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return SetString(name, text);
}

int ConfigStore::GetInt(const char* name, int def) const {
  char text[1024];
  if (!GetString(name, text, sizeof text, nullptr)) return def;
  return ParseLeadingInt(text);
}

int ConfigStore::GetDataLength(const char* name) const {
  if (name == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_entries.find(name);
  if (it == m_entries.end()) return 0;
  // Counts the terminator, so an empty value gives 1 and stays distinct from a missing one.
  return static_cast<int>(it->second.size()) + 1;
}

std::vector<ConfigStore::Entry> ConfigStore::Entries() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return std::vector<Entry>(m_entries.begin(), m_entries.end());
}

void ConfigStore::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_entries.clear();
}

ConfigStore& GetConfigStore() {
  static ConfigStore store;
  return store;
}

int ParseLeadingInt(const char* text) {
  if (text == nullptr) return 0;
  // A hand-edited file may hold any number; strtol saturates where atoi
  // would overflow.
  long v = std::strtol(text, nullptr, 10);
  // Matters where long is wider than int: "3000000000" becomes 2147483647.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace toolkit
