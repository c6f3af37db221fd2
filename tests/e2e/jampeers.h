#pragma once
// The pieces of a jam on loopback that several e2e suites share: a real
// zarvel-server, zarvel-cli processes, and reading back what they wrote.
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/testserver.h"

namespace jampeers {

inline const std::string kBin = ZARVEL_BINARY_DIR;
inline const std::string kCli = kBin + "/tools/zarvel-cli";

// Starts zarvel-server at 240 BPM / 4 BPI (one-second intervals) on an
// ephemeral port; its "127.0.0.1:PORT", or "" when it did not come up.
inline std::string StartServer(testsupport::ChildProcess& server, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = testsupport::TestServerCommand();
  for (const char* word : {"--bind", "127.0.0.1", "--port", "0", "--bpm", "240", "--bpi", "4"}) argv.push_back(word);
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (!server.Start(argv)) return "";
  const std::string listening = server.ReadErrLine();
  if (listening.find("listening on 127.0.0.1:") == std::string::npos) return "";
  // "listening on 127.0.0.1:PORT (...)"
  const size_t colon = listening.rfind(':');
  return "127.0.0.1:" + listening.substr(colon + 1, listening.find(' ', colon) - colon - 1);
}

// "alice" playing a 440 Hz tone for `intervals` intervals, her clip log (and
// with it the guids of her uploads) recorded below recordDir; true once her
// clock runs at the server's tempo.
inline bool StartTonePlayer(testsupport::ChildProcess& alice, const std::string& address, const std::string& recordDir,
                            int intervals) {
  return alice.Start({kCli, "--server", address, "--anonymous", "alice", "--channel", "tone:440", "--record", recordDir,
                      "--write-log", "--intervals", std::to_string(intervals)},
                     true) &&
         alice.WaitForErr("240 BPM, 4 BPI", 10000);
}

inline std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace jampeers
