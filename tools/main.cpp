// zarvel-cli: the headless client.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "platform/console.h"
#include "tools/cli.h"
#include "tools/export.h"

namespace {
// RunCli sees the stop at its next turn. Before it listens (while it reads
// its files, which may block) the program ends at once, as an interrupt
// would end it.
void OnStop() {
  if (!cli::RequestStop()) std::_Exit(130);
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  const std::vector<std::string> words(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  if (!words.empty() && words[0] == "export") return exporter::ExportMain(std::vector<std::string>(words.begin() + 1, words.end()));
  cli::CliOptions options;
  std::string error;
  const int parsed = cli::ParseCliOptions(words, &options, &error);
  if (parsed != 0) {
    std::fprintf(stderr, "zarvel-cli: %s\n%s", error.c_str(), cli::CliUsage().c_str());
    return parsed;
  }
  if (options.help) {
    std::fputs(cli::CliUsage().c_str(), stdout);
    return 0;
  }
  platform::InstallStopHandler(OnStop);
  return cli::RunCli(options);
}
