#include "platform/cmdline.h"

namespace platform {

std::vector<std::string> ProgramArguments(int count, char** args) { return std::vector<std::string>(args, args + count); }

}  // namespace platform
