#pragma once
// The desktop's own per-user secret store (the Secret Service of the session
// bus, through libsecret), for the remembered password. One item per settings
// folder is kept in the default collection under this program's schema, with
// the folder as its attribute, so that two settings folders never share a
// password.
//
// Only a session bus that is already there is asked: none is launched, so a
// machine without a desktop session falls back at once. A collection that is
// locked may make the service ask the user to unlock it; the call waits for
// that answer. GUI thread only.
#include <string>

namespace platform {

enum SecretServiceResult {
  kSecretServiceDone = 1,
  kSecretServiceAbsent = 0,    // no session bus, or no Secret Service on it
  kSecretServiceRefused = -1,  // it answered, but would not store (or holds no such item)
};

// Stores secret as the folder's item, replacing the one there.
int SecretServiceStore(const std::string& folder, const std::string& secret);
int SecretServiceLookup(const std::string& folder, std::string& secret);

}  // namespace platform
