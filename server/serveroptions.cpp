/*
 * Turns the command line into a ServerCommandLine and prints the same option table as help. The
 * parser and the help text get plain copies of the options in table order, so an index into the
 * copy is also the index of the action and key in kOptions. Settings go through ApplyServerSetting
 * under their settings file key, which gives both ways in the same names and checks.
 * ReadPasswordLine stands apart and reads one password from standard input.
 */
#include "server/serveroptions.h"

#include <cstdio>
#include <iostream>
#include <iterator>

#include "platform/cmdline.h"
#include "platform/console.h"

namespace server {
namespace {

// What an option does: most are a setting of the settings file, by its key.
enum class Action { kSetting, kConfig, kHashUser, kAdmin, kHelp };
struct ServerOption {
  platform::CommandOption option;
  Action action;
  // Null for every action but kSetting, the only one that reads it.
  const char* key;  // of a setting
};

// The defaults in the help texts are written by hand and repeat those of ServerConfig, such as
// 2049 for the port, so a change there needs one here too.
const ServerOption kOptions[] = {
    {{"config", "FILE", "reads settings from FILE; options after it win"}, Action::kConfig, nullptr},
    {{"port", "N", "TCP port to listen on (2049)"}, Action::kSetting, "port"},
    {{"bind", "ADDR", "IPv4 address to listen on (all interfaces)"}, Action::kSetting, "bind"},
    {{"bpm", "N", "tempo in beats per minute (120)"}, Action::kSetting, "bpm"},
    {{"bpi", "N", "beats per interval (32)"}, Action::kSetting, "bpi"},
    {{"keepalive", "S", "keepalive seconds; three silent ones drop a client (3)"}, Action::kSetting, "keepalive"},
    {{"max-users", "N", "users at once (as many as the file descriptor limit\ncarries, at most 1000)"}, Action::kSetting, "max_users"},
    {{"max-channels", "N", "channels per user (32)"}, Action::kSetting, "max_channels"},
    {{"license", "FILE", "a license text each user has to accept"}, Action::kSetting, "license_file"},
    {{"topic", "TEXT", "the topic a user sees on joining"}, Action::kSetting, "topic"},
    {{"topic-by", "admins|everyone", "who may set the topic (everyone)"}, Action::kSetting, "topic_by"},
    {{"users", "FILE", "users file, lines NAME SHA1HEX admin|user"}, Action::kSetting, "users_file"},
    {{"anonymous", "yes|no", "whether anonymous users may join (yes)"}, Action::kSetting, "allow_anonymous"},
    {{"hash-user", "NAME", "prints NAME's line for the users file, the password read\nfrom standard input"},
     Action::kHashUser, nullptr},
    {{"admin", nullptr, "with --hash-user: the user is an administrator"}, Action::kAdmin, nullptr},
    {{"help", nullptr, "prints this text", 'h'}, Action::kHelp, nullptr},
};
constexpr size_t kOptionCount = std::size(kOptions);

}  // namespace

int ParseServerCommandLine(int argc, char* const* argv, ServerCommandLine* out, std::string* error) {
  platform::CommandOption options[kOptionCount];
  for (size_t i = 0; i < kOptionCount; ++i) options[i] = kOptions[i].option;
  const auto take = [out](size_t i, const char* value, std::string* why) {
    switch (kOptions[i].action) {
      case Action::kSetting:
        // Values are applied as they are met, so the last of two --port options wins.
        return ApplyServerSetting(kOptions[i].key, value, &out->config, why) == 0;
      case Action::kConfig:
        return LoadServerConfigFile(value, &out->config, why) == 0;
      case Action::kHashUser:
        out->hashUser = value;
        return true;
      case Action::kAdmin:
        out->admin = true;
        return true;
      case Action::kHelp:
        out->help = true;
        return true;
    }
    // Each Action returns inside the switch, so this only gives the function an end.
    return false;
  };
  return platform::ParseCommandLine(argc, argv, options, kOptionCount, take, error);
}

std::string ServerUsage() {
  // Each setting's line names its key in the settings file.
  std::string helps[kOptionCount];
  // The copies point into helps, which therefore has to live until CommandOptionHelp has built its
  // text. The port's line becomes "TCP port to listen on (2049); file: port".
  platform::CommandOption options[kOptionCount];
  for (size_t i = 0; i < kOptionCount; ++i) {
    options[i] = kOptions[i].option;
    if (kOptions[i].action != Action::kSetting) continue;
    helps[i] = std::string(options[i].help) + "; file: " + kOptions[i].key;
    options[i].help = helps[i].c_str();
  }
  return "usage: zarvel-server [OPTION]...\n"
         "       zarvel-server --hash-user NAME [--admin]\n"
         "\n"
         "Hosts a jam on TCP port 2049 (all IPv4 interfaces) unless told otherwise.\n"
         "\n" +
         platform::CommandOptionHelp(options, kOptionCount) +
         "\nA settings file has lines 'key = value' with the keys named above; '#' and ';' begin\n"
         "comments and [sections] are ignored.\n";
}

std::string ReadPasswordLine() {
  const bool terminal = platform::HideInputEcho();
  // The prompt goes to standard error, so it stays out of a redirected standard output.
  if (terminal) std::fputs("Password: ", stderr);
  std::string password;
  // At the end of the input the password is simply empty.
  std::getline(std::cin, password);
  if (terminal) {
    platform::RestoreInputEcho();
    // The Enter key was not echoed either, so the cursor is still on the prompt's line.
    std::fputs("\n", stderr);
  }
  // A line ending in CR LF leaves the CR behind, and it would become part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace server
