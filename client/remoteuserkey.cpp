/*
 * Reduces a user name to a restricted ASCII key and finds an engine user by comparing such keys.
 */
#include "client/remoteuserkey.h"

#include "engine/intervalclient.h"

namespace guiclient {
namespace {

bool KeptInKey(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\t' ||
         c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '@' || c == '-' || c == '_' || c == '.';
}

}  // namespace

std::string RemoteUserKey(const char* name) {
  std::string key = name ? name : "";
  for (char& c : key) {
    if (!KeptInKey(static_cast<unsigned char>(c))) c = '_';
  }
  return key;
}

int FindRemoteUserByKey(const engine::IntervalClient& client, const std::string& key) {
  for (int user = 0;; ++user) {
    const char* name = client.GetRemoteUser(user);
    if (!name) return -1;
    // Different names can share a key: "a/b" and "a:b" both become "a_b", and the lower index
    // wins.
    if (RemoteUserKey(name) == key) return user;
  }
}

}  // namespace guiclient
