// Built where libsecret is not there: no Secret Service is ever asked, and
// the remembered password lives under the key file alone.
#include "platform/secretservice.h"

namespace platform {

int SecretServiceStore(const std::string&, const std::string&) { return kSecretServiceAbsent; }

int SecretServiceLookup(const std::string&, std::string& secret) {
  secret.clear();
  return kSecretServiceAbsent;
}

}  // namespace platform
