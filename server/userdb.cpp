/*
 * Holds the users file in memory and looks users up by name, with a linear search in file order.
 * Load checks each line before adding it, and MakeUserLine produces lines in the form Load reads.
 * Load adds to the list without clearing it, and it may move the records, so pointers from Find
 * are good only until the next Load.
 */
#include "server/userdb.h"

#include <strings.h>

#include <sstream>

#include "net/passworddigest.h"
#include "platform/hextext.h"
#include "server/linefile.h"

namespace server {

bool IsValidUserName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // The unsigned type matters: as negative chars, the bytes of a UTF-8 name would count as below '
  // ' and be refused.
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7F || c == ':') return false;
  return true;
}

int UserDb::Load(const char* path, std::string* error) {
  return ReadLineFile(path, "cannot read users file ", error, [this](const std::string& line, std::string* why) {
    std::istringstream words(line);
    UserRecord r;
    std::string hex, rights, extra;
    if (!(words >> r.name) || r.name[0] == '#') return true;
    // A fourth word is an error too. The hash takes two digits per byte, so 20 bytes need exactly
    // 40.
    if (!(words >> hex >> rights) || (words >> extra) || !IsValidUserName(r.name) || hex.size() != 2 * sizeof r.hash ||
        !platform::HexToBytes(hex.c_str(), sizeof r.hash, r.hash) || (rights != "admin" && rights != "user")) {
      *why = "expected NAME SHA1HEX admin|user";
      return false;
    }
    r.admin = rights == "admin";
    m_users.push_back(r);
    return true;
  });
}

const UserRecord* UserDb::Find(const std::string& name) const {
  for (const UserRecord& r : m_users)
    if (r.name == name) return &r;
  return nullptr;
}

// With "Bob" in the file, "bob" is registered here although Find("bob") returns nullptr.
bool UserDb::IsRegisteredName(const std::string& name) const {
  for (const UserRecord& r : m_users)
    if (strcasecmp(r.name.c_str(), name.c_str()) == 0) return true;
  return false;
}

std::string MakeUserLine(const std::string& name, const std::string& password, bool admin) {
  unsigned char d[20];
  net::PasswordHash(name.c_str(), password.c_str(), d);
  return name + " " + platform::BytesToHex(d, sizeof d) + " " + (admin ? "admin" : "user");
}

}  // namespace server
