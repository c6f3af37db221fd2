#include "codec/audiocheck.h"

namespace audiocheck {

// The command interpreter hands back the command's exit code as it is.
int ExitCodeOf(int status) { return status; }

}  // namespace audiocheck
