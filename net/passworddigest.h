#pragma once
// The answer to a login challenge: SHA-1(SHA-1("user:password") + challenge).
// The password itself never leaves the client; a server keeps only the
// inner hash.

namespace net {

// SHA-1 over the user name, ":" and the password (no terminators).
void PasswordHash(const char* userName, const char* password, unsigned char hash[20]);
// SHA-1 over a password hash followed by the 8 challenge bytes.
void ChallengeDigest(const unsigned char hash[20], const unsigned char challenge[8], unsigned char digest[20]);
// Both steps: what a client sends.
void PasswordDigest(const char* userName, const char* password, const unsigned char challenge[8],
                    unsigned char digest[20]);

}  // namespace net
