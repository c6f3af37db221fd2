#pragma once
// The scratch folder as the platform and toolkit tests use it: the
// configuration home as well, and Read and Write taking whole paths.
#include "support/scratchdir.h"

class ScratchDir : public testsupport::ScratchDir {
 public:
  ScratchDir() : testsupport::ScratchDir(true) {}
  static std::string Read(const std::string& path) { return ReadPath(path); }
  static void Write(const std::string& path, const std::string& bytes) { WritePath(path, bytes); }
};
