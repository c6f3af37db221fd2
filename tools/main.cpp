// zarvel-cli: the headless client.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "tools/cli.h"
#include "tools/export.h"

namespace {
// Restarting system calls keeps a signal from failing the engine's file
// writes; RunCli sees the stop at its next turn.
void OnSignal(int sig) {
  if (!cli::RequestStop()) ::_exit(128 + sig);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "export") return exporter::ExportMain(std::vector<std::string>(argv + 2, argv + argc));
  cli::CliOptions options;
  std::string error;
  const int parsed = cli::ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error);
  if (parsed != 0) {
    std::fprintf(stderr, "zarvel-cli: %s\n%s", error.c_str(), cli::CliUsage().c_str());
    return parsed;
  }
  if (options.help) {
    std::fputs(cli::CliUsage().c_str(), stdout);
    return 0;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return cli::RunCli(options);
}
