#pragma once
// The jam server's settings: defaults, the small ini file and the command line.
#include <string>

#include "net/messages.h"

namespace server {

constexpr int kMaxUsersAtMost = 1000;

struct ServerConfig {
  std::string bindAddress;  // empty: every IPv4 interface
  int port = 2049;
  int bpm = 120;
  int bpi = 32;
  int keepalive = 3;    // seconds; a client silent for three of these is dropped
  int maxUsers = 0;     // 0: as many as the file descriptor limit carries
  int maxChannels = net::kMaxUserChannels;  // per user, from 1
  std::string licenseFile;
  std::string licenseText;  // read from licenseFile
  std::string topic;
  bool topicByAdmins = false;  // topic_by = admins|everyone
  bool allowAnonymous = true;
  std::string usersFile;
};

// Reads "key = value" lines ('#' and ';' start comments, [sections] are
// ignored). Returns 0, or -1 with *error naming the file and line.
int LoadServerConfigFile(const char* path, ServerConfig* config, std::string* error);
// Applies one setting by its ini name; -1 with *error for an unknown key or a bad value.
int ApplyServerSetting(const std::string& key, const std::string& value, ServerConfig* config, std::string* error);
// Checks ranges and reads the license file; -1 with *error.
int FinishServerConfig(ServerConfig* config, std::string* error);

}  // namespace server
