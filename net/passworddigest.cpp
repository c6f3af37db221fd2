/*
 * Builds the login answer in two SHA-1 passes; the inner hash is all the second pass needs, so a
 * holder of that hash can compute the same digest without the password.
 */
#include "net/passworddigest.h"

#include <cstring>

#include "net/sha1.h"

namespace net {

void PasswordHash(const char* userName, const char* password, unsigned char hash[20]) {
  Sha1 sha;
  // A null name or password hashes like an empty one.
  if (userName) sha.Add(userName, std::strlen(userName));
  sha.Add(":", 1);
  if (password) sha.Add(password, std::strlen(password));
  sha.Result(hash);
}

void ChallengeDigest(const unsigned char hash[20], const unsigned char challenge[8], unsigned char digest[20]) {
  Sha1 sha;
  sha.Add(hash, kSha1Size);
  sha.Add(challenge, 8);
  sha.Result(digest);
}

void PasswordDigest(const char* userName, const char* password, const unsigned char challenge[8],
                    unsigned char digest[20]) {
  unsigned char inner[kSha1Size];
  PasswordHash(userName, password, inner);
  ChallengeDigest(inner, challenge, digest);
}

}  // namespace net
