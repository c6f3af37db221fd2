#include "serverfixture.h"

namespace servertest {

std::string HashCommand(const std::string& name, const std::string& password, bool admin) {
  return "printf '%s\\n' '" + password + "' | " + kServer + " --hash-user " + name + (admin ? " --admin" : "") +
         " 2>/dev/null";
}

}  // namespace servertest
