#pragma once
// zarvel-cli export: a recorded session as one file per part, aligned from
// the session's first interval, ready to open together in an editor.
#include <string>
#include <vector>

namespace exporter {

struct ExportOptions {
  std::string sessionDir;
  std::string outDir;
  bool flac = false;
  int rate = 0;  // 0: the rate of the session's interval files
  bool help = false;
};

extern const char kExportUsage[];

// args are those after "export". 0, or 2 with *error for the user.
int ParseExportOptions(const std::vector<std::string>& args, ExportOptions* options, std::string* error);

struct ExportResult {
  int exitCode = 0;
  int rate = 0;
  long frames = 0;                  // the length of every track
  std::vector<std::string> files;   // the track files written, in project order
  std::vector<long> intervalStart;  // first frame of each interval of the log
  std::vector<std::string> warnings;
  std::string error;                // why exitCode is not 0
};

// Renders the tracks and the project files. Warnings and progress go to
// standard error as they happen.
ExportResult RunExport(const ExportOptions& options);

// The subcommand's whole life: options, export, messages; the exit code.
int ExportMain(const std::vector<std::string>& args);

}  // namespace exporter
