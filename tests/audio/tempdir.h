#pragma once
// The audio tests' name for the shared scratch folder.
#include <string>

#include "support/scratchdir.h"

using TempDir = testsupport::ScratchDir;

// An ini file's text as the tests compare it: the system's profile functions
// may write UTF-16 with a byte-order mark (wine does, for a file they create)
// and end lines with CR LF; the keys and values are ASCII either way.
inline std::string ProfileText(const std::string& bytes) {
  const bool wide = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xFE;
  std::string text;
  for (size_t i = wide ? 2 : 0; i < bytes.size(); i += wide ? 2 : 1)
    if (bytes[i] != '\r') text += bytes[i];
  return text;
}
