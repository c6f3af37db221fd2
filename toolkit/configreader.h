#pragma once
// Reading the settings file into the store. Only "section" and "entry"
// elements below the root "BrisolXML" and its child "configuration" count;
// element names are compared ignoring letter case. Entries are stored as they
// are met, so a file that breaks off or turns malformed part way leaves every
// entry before the fault in the store.
//
// A file is read only while it stays within kLargestSettings: a larger file,
// or one whose entries would take more memory than that once stored, is not
// read at all (the store is left as it was before the read) and reported as
// too large.
#include <cstddef>

namespace toolkit {

class ConfigStore;

enum ConfigReadResult {
  kConfigReadOk = 0,
  kConfigReadNoFile = -1,    // missing or unreadable: the store is untouched
  kConfigReadMalformed = -2,  // parsing stopped at a fault; earlier entries kept
  kConfigReadTooLarge = -3,   // nothing read; the store is as it was
};

inline constexpr size_t kLargestSettings = 64u << 20;  // bytes of file, and of store

int ReadConfigFile(const char* path, ConfigStore& store);
int ReadConfigText(const char* data, size_t length, ConfigStore& store);

}  // namespace toolkit
