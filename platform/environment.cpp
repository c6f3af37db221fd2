/*
 * A null value goes to unsetenv, others to setenv with overwriting on.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

bool SetEnvironmentValue(const char* name, const char* value) {
  return (value ? ::setenv(name, value, 1) : ::unsetenv(name)) == 0;
}

}  // namespace platform
