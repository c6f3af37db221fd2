#pragma once
// The process's environment variables, set and removed by name (tests point
// folders at scratch places this way). UTF-8 names and values.
namespace platform {

// value nullptr removes the variable; false when the system refused.
bool SetEnvironmentValue(const char* name, const char* value);

}  // namespace platform
