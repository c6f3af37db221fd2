#pragma once
// Command lines read against one table of options, which also gives the
// option lines of --help, so that what a program takes and what it says it
// takes cannot drift apart. Long options in the GNU manner ("--name VALUE",
// "--name=VALUE", an unambiguous abbreviation); options end at the first
// word that is not one.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct CommandOption {
  const char* name;   // without the leading "--"
  const char* value;  // what its value is called in the help ("N", "FILE"); nullptr for a switch
  const char* help;   // one line, or several separated by "\n"
  char shortName = 0;  // a one-letter alias ("-h"), or 0
};

// Takes an option found, by its index in the table, with its value (nullptr
// for a switch); false with *error to stop.
using TakeOption = std::function<bool(size_t index, const char* value, std::string* error)>;

// Reads args[1] to args[count - 1] (args[0] is the program). 0 when every
// word was an option of the table and was taken; otherwise 2 with *error:
// "--NAME needs a value", "unknown option WORD", or what take said. Not for
// two threads at once (getopt keeps its place in process-wide variables).
int ParseCommandLine(int count, char* const* args, const CommandOption* options, size_t optionCount, const TakeOption& take,
                     std::string* error);

// The program's arguments in UTF-8, args[0] the program, for ParseCommandLine
// through Pointers: on Linux what main was given; on Windows the system's own
// wide command line, as main's arguments there are in the ANSI code page and
// lose every other letter.
std::vector<std::string> ProgramArguments(int count, char** args);
// Pointers into arguments, in the shape main's are, valid while arguments is.
std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments);

// One line per option: "  --name VALUE", the help text in a column beside
// it (a name too long for the column puts the text on the next line).
std::string CommandOptionHelp(const CommandOption* options, size_t optionCount);

}  // namespace platform
