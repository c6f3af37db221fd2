/*
 * Turns textual key and value pairs into fields of a ServerConfig, then checks what can only be
 * judged once they are all in. Lines of a settings file are trimmed, split and passed to
 * ApplyServerSetting, whose error text becomes the reason reported for that line.
 * FinishServerConfig comes after the last setting, since it reads the license file that the
 * settings name.
 */
#include "server/serverconfig.h"

#include <fstream>
#include <sstream>

#include "net/messages.h"
#include "platform/files.h"
#include "platform/textparse.h"
#include "server/linefile.h"

namespace server {
namespace {

// Matching is case-sensitive, so "True" is refused; on refusal *out keeps its value.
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
  // Each row points into *c, so the table is rebuilt on every call. The bounds also word the
  // error: a refused keepalive reads "keepalive must be a whole number from 1 to 255".
  struct IntKey {
    const char* name;
    int* field;
    int lo, hi;
  } ints[] = {
      {"port", &c->port, 0, 65535},
      {"bpm", &c->bpm, net::kMinBpm, net::kMaxBpm},
      {"bpi", &c->bpi, net::kMinBpi, net::kMaxBpi},
      {"keepalive", &c->keepalive, 1, 255},
      {"max_users", &c->maxUsers, 1, kMaxUsersAtMost},
      {"max_channels", &c->maxChannels, 1, net::kMaxUserChannels},
  };
  for (const IntKey& k : ints) {
    if (key != k.name) continue;
    if (!platform::ParseIntInRange(value, k.lo, k.hi, k.field)) {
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
  // A refused line ends the load with earlier settings already in *config. A key given twice keeps
  // its later value.
  return ReadLineFile(path, "cannot read ", error, [config](const std::string& text, std::string* why) {
    const std::string line = platform::TrimBlanks(text);
    // Section headings are skipped like remarks, so a key means the same under any of them. A '#'
    // further along a line belongs to the value.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') return true;
    // Only the first '=' splits: "topic = a=b" sets the topic to "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *why = "expected key = value";
      return false;
    }
    return ApplyServerSetting(platform::TrimBlanks(line.substr(0, eq)), platform::TrimBlanks(line.substr(eq + 1)), config,
                              why) == 0;
  });
}

int FinishServerConfig(ServerConfig* config, std::string* error) {
  if (!config->licenseFile.empty()) {
    std::ifstream in(platform::PathFromUtf8(config->licenseFile), std::ios::binary);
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
  // Checked here rather than on assignment, so the limit holds for a topic from any source.
  if (config->topic.size() > 1000) {
    *error = "topic must be at most 1000 bytes";
    return -1;
  }
  return 0;
}

}  // namespace server
