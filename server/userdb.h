#pragma once
// The server's users: one line each, "NAME SHA1HEX RIGHTS", where SHA1HEX is
// the SHA-1 of "NAME:PASSWORD" in hexadecimal (the password itself is never
// stored) and RIGHTS is "admin" or "user". '#' starts a comment line.
#include <string>
#include <vector>

namespace server {

struct UserRecord {
  std::string name;
  unsigned char hash[20] = {};
  bool admin = false;
};

class UserDb {
 public:
  // 0, or -1 with *error naming the file and line.
  int Load(const char* path, std::string* error);
  // Exact name match, or nullptr.
  const UserRecord* Find(const std::string& name) const;
  // Letter case ignored, for keeping anonymous users off registered names.
  bool IsRegisteredName(const std::string& name) const;

 private:
  std::vector<UserRecord> m_users;
};

// A user name the server takes: 1-64 bytes, no blanks, control bytes or ':'.
bool IsValidUserName(const std::string& name);
// The users-file line for a name and password.
std::string MakeUserLine(const std::string& name, const std::string& password, bool admin);

}  // namespace server
