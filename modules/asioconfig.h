#pragma once
// The configuration text the client hands the streamer module:
// "%d:%d,%d:%d,%d", the driver, the first and last input channel, and the
// left and right output channel.
#include <cstdio>

// Channels past this many are refused: the callback's pointer array lives
// on the device thread's stack.
constexpr int kAsioMaxInputs = 64;

// False for a text of another form, a driver other than 0 (the only one a
// module here knows), or channels out of order or range.
inline bool ParseAsioConfiguration(char** configuration, int* firstInput, int* lastInput, int* left, int* right) {
  if (!configuration || !*configuration) return false;
  int driver = 0;
  char rest = 0;
  if (sscanf(*configuration, "%d:%d,%d:%d,%d%c", &driver, firstInput, lastInput, left, right, &rest) != 5) return false;
  return driver == 0 && *firstInput >= 0 && *lastInput >= *firstInput && *lastInput - *firstInput < kAsioMaxInputs &&
         *left >= 0 && *right >= 0;
}
