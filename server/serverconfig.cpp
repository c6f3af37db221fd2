#include "server/serverconfig.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace server {
namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool ParseInt(const std::string& text, int lo, int hi, int* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseBool(const std::string& text, bool* out) {
  if (text == "1" || text == "true" || text == "yes" || text == "on") {
    *out = true;
    return true;
  }
  if (text == "0" || text == "false" || text == "no" || text == "off") {
    *out = false;
    return true;
  }
  return false;
}

}  // namespace

int ApplyServerSetting(const std::string& key, const std::string& value, ServerConfig* c, std::string* error) {
  struct IntKey {
    const char* name;
    int* field;
    int lo, hi;
  } ints[] = {
      {"port", &c->port, 0, 65535},        {"bpm", &c->bpm, 20, 400},
      {"bpi", &c->bpi, 2, 1024},           {"keepalive", &c->keepalive, 1, 255},
      {"max_users", &c->maxUsers, 1, 1000}, {"max_channels", &c->maxChannels, 1, 32},
  };
  for (const IntKey& k : ints) {
    if (key != k.name) continue;
    if (!ParseInt(value, k.lo, k.hi, k.field)) {
      *error = key + " must be a whole number from " + std::to_string(k.lo) + " to " + std::to_string(k.hi);
      return -1;
    }
    return 0;
  }
  if (key == "bind") {
    c->bindAddress = value;
  } else if (key == "license_file") {
    c->licenseFile = value;
  } else if (key == "topic") {
    c->topic = value;
  } else if (key == "users_file") {
    c->usersFile = value;
  } else if (key == "topic_by") {
    if (value != "admins" && value != "everyone") {
      *error = "topic_by must be admins or everyone";
      return -1;
    }
    c->topicByAdmins = value == "admins";
  } else if (key == "allow_anonymous") {
    if (!ParseBool(value, &c->allowAnonymous)) {
      *error = "allow_anonymous must be true or false";
      return -1;
    }
  } else {
    *error = "unknown setting '" + key + "'";
    return -1;
  }
  return 0;
}

int LoadServerConfigFile(const char* path, ServerConfig* config, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = std::string("cannot read ") + path;
    return -1;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = std::string(path) + ":" + std::to_string(number) + ": expected key = value";
      return -1;
    }
    std::string why;
    if (ApplyServerSetting(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), config, &why) < 0) {
      *error = std::string(path) + ":" + std::to_string(number) + ": " + why;
      return -1;
    }
  }
  return 0;
}

int FinishServerConfig(ServerConfig* config, std::string* error) {
  if (!config->licenseFile.empty()) {
    std::ifstream in(config->licenseFile, std::ios::binary);
    if (!in) {
      *error = "cannot read license file " + config->licenseFile;
      return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    config->licenseText = text.str();
    // The text travels in the login challenge, which one frame must hold.
    if (config->licenseText.size() > 16000 || config->licenseText.find('\0') != std::string::npos) {
      *error = "license file must be text of at most 16000 bytes";
      return -1;
    }
  }
  if (config->topic.size() > 1000) {
    *error = "topic must be at most 1000 bytes";
    return -1;
  }
  return 0;
}

}  // namespace server
