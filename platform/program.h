#pragma once
// Other programs, run by name and waited for, without a shell between: no
// word of the arguments is ever read as a command.
#include <string>
#include <vector>

namespace platform {

// Whether a program of that name would be found to run (on the PATH).
bool ProgramOnPath(const std::string& name);

// Runs argv[0], found as ProgramOnPath finds it, with the other words as its
// arguments, and waits for it to end. Its exit status; -1 when it could not
// be started or did not end by itself.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace platform
