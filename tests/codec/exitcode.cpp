/*
 * Unpacks a POSIX wait status into a plain exit code.
 */
#include <sys/wait.h>

#include "codec/audiocheck.h"

namespace audiocheck {

// A command killed by a signal has no exit code, so yields -1.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace audiocheck
