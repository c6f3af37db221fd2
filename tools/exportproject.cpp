#include "tools/exportproject.h"

#include <cstdio>
#include <cstring>

#include "net/terminaltext.h"
#include "platform/rawfile.h"

namespace exporter {

std::string SafeFileName(const std::string& name) {
  std::string out;
  // What would steer a terminal that lists the folder becomes "?" first,
  // and with the other refused characters "_".
  for (unsigned char c : net::TerminalSafe(name)) {
    const bool refused = c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
    out += refused ? '_' : static_cast<char>(c);
  }
  // Leading dots would hide the file or climb out of the folder; trailing
  // dots and blanks are dropped by some file systems.
  const size_t first = out.find_first_not_of(". ");
  out = first == std::string::npos ? "" : out.substr(first);
  constexpr size_t kMax = 120;
  if (out.size() > kMax) {
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;  // not inside a UTF-8 sequence
    out.resize(cut);
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "_" : out;
}

bool WriteLof(const std::string& path, const std::vector<ProjectTrack>& tracks) {
  FILE* f = platform::OpenCFile(path, "wb");
  if (!f) return false;
  for (const ProjectTrack& t : tracks)
    for (const ProjectFile& file : t.files) std::fprintf(f, "file \"%s\" offset %.10g\n", file.file.c_str(), file.start);
  return std::fclose(f) == 0;
}

bool WriteRpp(const std::string& path, const std::vector<ProjectTrack>& tracks, bool flac, int rate, double bpm,
              int bpi) {
  FILE* f = platform::OpenCFile(path, "wb");
  if (!f) return false;
  std::fprintf(f, "<REAPER_PROJECT 0.1 \"6.0\" 0\n  TEMPO %.2f %d 4\n  SAMPLERATE %d 0 0\n", bpm, bpi, rate);
  for (const ProjectTrack& t : tracks) {
    // Safe names hold no double quote, so quoting with it always works.
    std::fprintf(f, "  <TRACK\n    NAME \"%s\"\n", t.name.c_str());
    for (const ProjectFile& file : t.files) {
      std::fprintf(f,
                   "    <ITEM\n      POSITION %.10g\n      LENGTH %.6f\n      NAME \"%s\"\n"
                   "      <SOURCE %s\n        FILE \"%s\"\n      >\n    >\n",
                   file.start, file.seconds, t.name.c_str(), flac ? "FLAC" : "WAVE", file.file.c_str());
    }
    std::fprintf(f, "  >\n");
  }
  std::fprintf(f, ">\n");
  return std::fclose(f) == 0;
}

}  // namespace exporter
