#pragma once
// Protection of a text for the current user, for the remembered password. The
// text is sealed with AES-256-GCM under a random 32-byte key kept in the file
// "zarvel.key" (mode 0600) in the given folder, created on first protection.
// The stored form is the mark "zvsec1:" and base64 of nonce, cipher text and
// tag. The key is never logged or printed.
//
// A key file that is not exactly a key (damaged, cut short, a link, a folder)
// or that anyone but its owner may read or write is never used: the next
// protection replaces it with a new key, and a key others could read is
// replaced at once, since what it sealed may have been opened by them. The
// caller learns which, so that the user can be asked for the text again and
// told why.
#include <string>

namespace platform {

enum UnprotectResult {
  kUnprotectPlain = 0,      // no mark: an older plain value, returned as it is
  kUnprotectOk = 1,         // sealed value opened
  kUnprotectRejected = -1,  // marked but damaged, altered or sealed under another key: empty
  kUnprotectKeyLost = -2,     // the key file is missing or damaged: empty, a new key comes with the next protection
  kUnprotectKeyExposed = -3,  // others could read or change the key file: empty, and it has been replaced
  kUnprotectNoKeyring = -4,   // kept in the desktop keyring, which did not answer: empty
};

// Whether stored is in one of the protected forms (not an old plain value).
bool IsProtectedText(const std::string& stored);

// False (and stored untouched) when no key could be read or made.
bool ProtectText(const std::string& folder, const std::string& plain, std::string& stored);
// plain receives the text, or the empty text when the result is rejected.
int UnprotectText(const std::string& folder, const std::string& stored, std::string& plain);

// For this process's settings folder: in the desktop's Secret Service when
// one answers on the session bus (platform/secretservice), the stored form
// then being the mark "zvss1:" alone; under the key file in the settings
// folder otherwise. Opening reads either form, whichever way the
// value was written.
bool ProtectForCurrentUser(const std::string& plain, std::string& stored);
int UnprotectForCurrentUser(const std::string& stored, std::string& plain);

}  // namespace platform
