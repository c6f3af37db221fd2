#pragma once
// The names of exported tracks on disk, and the two project files that open
// them all at once: a ".lof" list and a ".rpp" project.
#include <string>
#include <vector>

namespace exporter {

// A name from the clip log made into one safe file-name component: no path
// separators, no control bytes, none of the characters other file systems
// refuse, no leading dots or blanks, at most 120 bytes; never empty.
std::string SafeFileName(const std::string& name);

struct ProjectTrack {
  std::string name;  // as shown in the project
  std::string file;  // the file name inside the output folder
};

// Both write every track at offset 0; false when the file cannot be written.
bool WriteLof(const std::string& path, const std::vector<ProjectTrack>& tracks);
bool WriteRpp(const std::string& path, const std::vector<ProjectTrack>& tracks, bool flac, int rate, double seconds,
              double bpm, int bpi);

}  // namespace exporter
