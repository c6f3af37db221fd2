#include "net/passworddigest.h"

#include <cstring>

#include "net/sha1.h"

namespace net {

void PasswordDigest(const char* userName, const char* password, const unsigned char challenge[8],
                    unsigned char digest[20]) {
  Sha1 sha;
  unsigned char inner[kSha1Size];
  if (userName) sha.Add(userName, std::strlen(userName));
  sha.Add(":", 1);
  if (password) sha.Add(password, std::strlen(password));
  sha.Result(inner);
  sha.Add(inner, sizeof inner);
  sha.Add(challenge, 8);
  sha.Result(digest);
}

}  // namespace net
