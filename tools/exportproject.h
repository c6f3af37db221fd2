#pragma once
// The names of exported tracks on disk, and the two project files that open
// them all at once: a ".lof" list and a ".rpp" project.
#include <string>
#include <vector>

namespace exporter {

// A name from the clip log made into one safe file-name component: no path
// separators, nothing that steers a terminal (net/terminaltext.h) or a file
// list, none of the characters other file systems refuse, no leading dots or
// blanks, at most 120 bytes; never empty.
std::string SafeFileName(const std::string& name);

// One file of a track: a track too long for one WAV file goes on in more.
struct ProjectFile {
  std::string file;    // the file name inside the output folder
  double start = 0;    // where in the track it begins, in seconds
  double seconds = 0;  // its length
};

struct ProjectTrack {
  std::string name;  // as shown in the project
  std::vector<ProjectFile> files;
};

// Both place every track at 0, each of its files at its own start; false
// when the file cannot be written.
bool WriteLof(const std::string& path, const std::vector<ProjectTrack>& tracks);
bool WriteRpp(const std::string& path, const std::vector<ProjectTrack>& tracks, bool flac, int rate, double bpm,
              int bpi);

}  // namespace exporter
