// zarvel-cli: the headless client.
#include <csignal>
#include <cstdio>

#include "tools/cli.h"
#include "tools/export.h"

namespace {
void OnSignal(int) { cli::RequestStop(); }
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "export") return exporter::ExportMain(std::vector<std::string>(argv + 2, argv + argc));
  cli::CliOptions options;
  std::string error;
  const int parsed = cli::ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error);
  if (parsed != 0) {
    std::fprintf(stderr, "zarvel-cli: %s\n%s", error.c_str(), cli::kUsage);
    return parsed;
  }
  if (options.help) {
    std::fputs(cli::kUsage, stdout);
    return 0;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  return cli::RunCli(options);
}
