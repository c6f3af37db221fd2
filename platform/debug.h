#pragma once
// The debugger output of the client's text: written to standard error, and
// only when the environment variable ZARVEL_DEBUG is set, so that a musician's
// terminal stays quiet.

namespace platform {

bool DebugOutputEnabled();
void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
