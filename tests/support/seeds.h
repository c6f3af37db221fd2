#pragma once
// When ZARVEL_SEED_DIR is set, tests drop the frames they build and parse
// into fuzz seed corpora: <dir>/messages/ gets a type byte plus payload,
// <dir>/netconnection_receive/ the whole frame.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"

namespace testsupport {

inline void DumpSeedFile(const std::string& target, const std::vector<unsigned char>& bytes) {
  const char* dir = std::getenv("ZARVEL_SEED_DIR");
  if (!dir) return;
  const std::string folder = std::string(dir) + "/" + target;
  platform::CreateFolder(dir, 0755);
  platform::CreateFolder(folder, 0755);
  uint64_t h = 1469598103934665603ull;  // FNV-1a names the file by its content
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
  if (FILE* f = std::fopen((folder + "/" + name).c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

inline void DumpMessageSeed(int type, const std::vector<unsigned char>& payload) {
  std::vector<unsigned char> typed = {static_cast<unsigned char>(type)};
  typed.insert(typed.end(), payload.begin(), payload.end());
  DumpSeedFile("messages", typed);
  std::vector<unsigned char> frame = {static_cast<unsigned char>(type)};
  const uint32_t n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<unsigned char>(n >> (8 * i)));
  frame.insert(frame.end(), payload.begin(), payload.end());
  DumpSeedFile("netconnection_receive", frame);
}

}  // namespace testsupport
