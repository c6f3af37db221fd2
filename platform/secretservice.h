#pragma once
// The desktop's own per-user secret store (the Secret Service of the session
// bus, through libsecret), for the remembered password. Items are kept in the
// default collection under this program's schema, with two attributes: the
// settings folder they belong to and an id of the value stored in that
// folder's settings, so that two settings folders never share a password.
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

// Stores secret under folder and id, after removing the folder's earlier
// items (only one value of a folder is ever in use).
int SecretServiceStore(const std::string& folder, const std::string& id, const std::string& secret);
int SecretServiceLookup(const std::string& folder, const std::string& id, std::string& secret);

}  // namespace platform
