#include "server/userdb.h"

#include <strings.h>

#include <fstream>
#include <sstream>

#include "net/passworddigest.h"

namespace server {
namespace {

bool FromHex(const std::string& hex, unsigned char* out, int n) {
  if (static_cast<int>(hex.size()) != 2 * n) return false;
  for (int i = 0; i < n; ++i) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = hex[static_cast<size_t>(2 * i + k)];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return false;
      }
      v = v * 16 + d;
    }
    out[i] = static_cast<unsigned char>(v);
  }
  return true;
}

}  // namespace

bool IsValidUserName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7F || c == ':') return false;
  return true;
}

int UserDb::Load(const char* path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = std::string("cannot read users file ") + path;
    return -1;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    UserRecord r;
    std::string hex, rights, extra;
    if (!(words >> r.name) || r.name[0] == '#') continue;
    const std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
    if (!(words >> hex >> rights) || (words >> extra)) {
      *error = where + "expected NAME SHA1HEX admin|user";
      return -1;
    }
    if (!IsValidUserName(r.name) || !FromHex(hex, r.hash, 20) || (rights != "admin" && rights != "user")) {
      *error = where + "expected NAME SHA1HEX admin|user";
      return -1;
    }
    r.admin = rights == "admin";
    m_users.push_back(r);
  }
  return 0;
}

const UserRecord* UserDb::Find(const std::string& name) const {
  for (const UserRecord& r : m_users)
    if (r.name == name) return &r;
  return nullptr;
}

bool UserDb::IsRegisteredName(const std::string& name) const {
  for (const UserRecord& r : m_users)
    if (strcasecmp(r.name.c_str(), name.c_str()) == 0) return true;
  return false;
}

std::string MakeUserLine(const std::string& name, const std::string& password, bool admin) {
  unsigned char d[20];
  net::PasswordHash(name.c_str(), password.c_str(), d);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : d) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return name + " " + hex + " " + (admin ? "admin" : "user");
}

}  // namespace server
