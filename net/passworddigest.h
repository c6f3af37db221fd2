#pragma once
// The answer to a login challenge: SHA-1(SHA-1("user:password") + challenge).
// The password itself never leaves the client.

namespace net {

void PasswordDigest(const char* userName, const char* password, const unsigned char challenge[8],
                    unsigned char digest[20]);

}  // namespace net
