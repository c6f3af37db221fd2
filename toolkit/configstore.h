#pragma once
// The configuration store: every persisted setting of the program lives here
// as a text under a key, from the toolkit's start to its shutdown. Keys are
// kept in plain byte order, so "A" and "a" are two entries; the settings file
// is written in that order.
//
// Any thread may call any operation; one lock serialises them. Texts are
// zero-terminated, as everywhere in the program.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

class ConfigStore {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Stores value under name, replacing an entry of that name; a null value
  // deletes the entry. A name with a byte other than a letter, digit,
  // punctuation or white space is refused with the debug trace
  // "illegal name given\n" and nothing changes. Returns whether it was stored.
  bool SetString(const char* name, const char* value);
  // Copies the value (or def when there is no entry; a null def reads as
  // empty) into buffer, cut to size - 1 bytes and always terminated when size
  // is positive. Returns whether an entry existed.
  bool GetString(const char* name, char* buffer, int size, const char* def) const;
  // The whole value; false and out untouched when there is no entry.
  bool Get(const char* name, std::string& out) const;
  bool SetInt(const char* name, int value);
  // The value read as a decimal integer, def when there is no entry.
  int GetInt(const char* name, int def) const;
  // Length of the stored value plus one; 0 when there is no entry.
  int GetDataLength(const char* name) const;

  // A copy of every entry in key order, taken under the lock.
  std::vector<Entry> Entries() const;
  void Clear();

  static bool IsLegalName(const char* name);

 private:
  mutable std::mutex m_lock;
  std::map<std::string, std::string> m_entries;  // std::string orders bytes unsigned
};

// The store of this process, which the settings objects use unless given
// another one.
ConfigStore& GetConfigStore();

// Leading decimal number of text (after white space and an optional sign),
// clamped to the int range; 0 when there is none.
int ParseLeadingInt(const char* text);

}  // namespace toolkit
