#include "serverfixture.h"

namespace servertest {

// The command interpreter's echo: no blank may stand before the bar, or it
// becomes part of the password.
std::string HashCommand(const std::string& name, const std::string& password, bool admin) {
  return "echo " + password + "| " + kServer + " --hash-user " + name + (admin ? " --admin" : "") + " 2>NUL";
}

}  // namespace servertest
