#pragma once
// zarvel-cli export: a recorded session as one file per part, aligned from
// the session's first interval, ready to open together in an editor.
#include <cstdint>
#include <string>
#include <vector>

namespace exporter {

struct ExportOptions {
  std::string sessionDir;
  std::string outDir;
  bool flac = false;
  int rate = 0;  // 0: the rate of the session's interval files
  bool help = false;
  // The most bytes one track file may take before the track goes on in the
  // next; 0: as many as a WAV file can hold (4 GiB).
  int64_t maxFileBytes = 0;
};

extern const char kExportUsage[];

// args are those after "export". 0, or 2 with *error for the user.
int ParseExportOptions(const std::vector<std::string>& args, ExportOptions* options, std::string* error);

struct ExportResult {
  int exitCode = 0;
  int rate = 0;
  long frames = 0;                  // the length of every track
  size_t trackCount = 0;
  std::vector<std::string> files;   // every file of every track, in project order
  std::vector<long> intervalStart;  // first frame of each interval of the log
  std::vector<std::string> warnings;  // those shown, the first few hundred
  long warningCount = 0;              // all of them
  std::string error;                  // why exitCode is not 0
};

// Renders the tracks and the project files. Warnings and progress go to
// standard error as they happen. Reads only regular files; writes only new
// files, into OUT_DIR: nothing is written until every name it will take is
// known to be free there, and then through a folder of its own that only
// this export uses, from which each file is moved to a name where nothing
// (not even a link) is. A session that would not fit on the disk is refused
// before anything is written.
ExportResult RunExport(const ExportOptions& options);

// The subcommand's whole life: options, export, messages; the exit code.
int ExportMain(const std::vector<std::string>& args);

}  // namespace exporter
