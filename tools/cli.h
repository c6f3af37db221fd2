#pragma once
// zarvel-cli: a headless client on the session engine, for tests, for bots
// that record or play into a jam, and for a first run without a sound card.
#include <string>
#include <vector>

namespace cli {

struct CliOptions {
  std::string server;
  std::string user;
  std::string passwordFile;
  std::string anonymous;
  std::vector<std::string> channels;
  std::vector<int> channelSources;  // the engine's source index of each channel
  int bitrate = 0;  // 0: the engine's default
  std::string recordDir;
  bool writeWav = false, writeOgg = false, writeLog = false;
  int intervals = 0;
  double seconds = 0;
  bool acceptLicense = false;
  bool catchUpLateUsers = false;  // the engine's "Catch up late users"
  std::string chat;
  int audio = -1;         // -1: the built-in clock; else the mode to open from the ini file
  std::string audioIni = "zarvel.ini";
  int rate = 48000;
  int block = 256;
  // Where each interval boundary fell, as a frame index of the recorded mix
  // (output.wav), one per line; for checking a jam's timing afterwards.
  std::string boundaryLog;
  bool help = false;
};

// The --help text.
std::string CliUsage();

// 0, or 2 with *error for the user.
int ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error);
// Runs the session; the process exit code.
int RunCli(const CliOptions& options);
// Asks a running RunCli to end cleanly (from a signal handler). False when
// nothing would notice: RunCli is not in its session loop yet (it may be
// waiting on a file), or a stop was asked for before; the caller then ends
// the process at once.
bool RequestStop();

}  // namespace cli
