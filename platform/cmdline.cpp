#include "platform/cmdline.h"

#include <getopt.h>

#include <vector>

namespace platform {
namespace {
// getopt_long's value for table entry i; above every character value.
constexpr int kFirstIndexValue = 256;
constexpr size_t kHelpColumn = 32;
}  // namespace

int ParseCommandLine(int count, char* const* args, const CommandOption* options, size_t optionCount, const TakeOption& take,
                     std::string* error) {
  std::vector<option> table;
  table.reserve(optionCount + 1);
  // '+': stop at the first word that is not an option; ':': report a missing
  // value apart from an unknown option.
  std::string shortNames = "+:";
  for (size_t i = 0; i < optionCount; ++i) {
    const int value = kFirstIndexValue + static_cast<int>(i);
    table.push_back({options[i].name, options[i].value ? required_argument : no_argument, nullptr, value});
    if (options[i].shortName) {
      shortNames += options[i].shortName;
      if (options[i].value) shortNames += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  auto indexOf = [&](int found) -> long {
    if (found >= kFirstIndexValue) return found - kFirstIndexValue;
    for (size_t i = 0; i < optionCount; ++i)
      if (options[i].shortName && options[i].shortName == found) return static_cast<long>(i);
    return -1;
  };
  opterr = 0;
  optind = 0;  // starts getopt afresh, also after an earlier command line
  for (;;) {
    const int found = getopt_long(count, args, shortNames.c_str(), table.data(), nullptr);
    if (found == -1) break;
    if (found == ':') {
      const long i = indexOf(optopt);
      // Some getopt_long report a value given to a switch ("--admin=1") as
      // a missing value; it is an option of that spelling that is unknown.
      if (i >= 0 && !options[i].value) {
        *error = "unknown option " + std::string(args[optind - 1]);
        return 2;
      }
      *error = (i >= 0 ? "--" + std::string(options[i].name) : std::string(args[optind - 1])) + " needs a value";
      return 2;
    }
    const long i = indexOf(found);
    if (found == '?' || i < 0) {
      *error = "unknown option " + std::string(args[optind - 1]);
      return 2;
    }
    if (!take(static_cast<size_t>(i), options[i].value ? optarg : nullptr, error)) return 2;
  }
  if (optind < count) {
    *error = "unknown option " + std::string(args[optind]);
    return 2;
  }
  return 0;
}

std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Needs a non-null name and help in every entry, since both become strings.
std::string CommandOptionHelp(const CommandOption* options, size_t optionCount) {
  std::string text;
  for (size_t i = 0; i < optionCount; ++i) {
    std::string left = "  --" + std::string(options[i].name);
    if (options[i].value) left += " " + std::string(options[i].value);
    if (options[i].shortName) left += std::string(", -") + options[i].shortName;
    const std::string help = options[i].help;
    size_t at = 0;
    do {
      const size_t end = help.find('\n', at);
      const std::string line = help.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // One space must remain before the help text, so 31 characters still fit and 32 go on a line
      // of their own. "  --port N, -p" has 14 and is padded to 32.
      if (left.size() + 1 > kHelpColumn) {
        text += left + "\n";
        left.clear();
      }
      left.resize(kHelpColumn, ' ');
      text += left + line + "\n";
      // Emptied so that further help lines start with 32 spaces, under the first.
      left.clear();
      at = end == std::string::npos ? end : end + 1;
    } while (at != std::string::npos);
  }
  return text;
}

}  // namespace platform
