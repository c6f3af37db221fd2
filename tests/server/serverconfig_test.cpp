// The server's settings file and users file as read into its configuration.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "server/serverconfig.h"
#include "server/serveroptions.h"
#include "server/userdb.h"

namespace {

std::string WriteFile(const audiocheck::ScratchDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.File(name);
  // Binary mode keeps the line ends exactly as the cases spell them. The temporary stream is
  // closed at the end of the statement, so the file is complete before its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// expected is what follows "PATH:" in the error, or "" for a file taken.
void ExpectLoadResult(int result, const std::string& error, const std::string& path, const char* expected,
                      const std::string& text) {
  // On failure the whole message is compared, so a wrong line number fails as well. The second
  // line of a file gives "PATH:2: ...".
  if (*expected) {
    EXPECT_EQ(result, -1) << text;
    EXPECT_EQ(error, path + ":" + expected) << text;
  } else {
    EXPECT_EQ(result, 0) << text << error;
  }
}

}  // namespace

TEST(ServerConfig, SettingsFileLinesAndTheirErrors) {
  audiocheck::ScratchDir dir;
  struct Case {
    const char* text;
    const char* error;  // after "PATH:"; "" when the file is taken
  } cases[] = {
      {"# c\n; c\n[server]\n\n  bpm = 90 \r\nbpi=16\nmax_channels = 32\ntopic = hello there \n", ""},
      {"bpm = 20\nbpi = 2\n", ""},
      {"bpm = 400\nbpi = 1024\n", ""},
      {"bpm = 19\n", "1: bpm must be a whole number from 20 to 400"},
      {"bpm = 401\n", "1: bpm must be a whole number from 20 to 400"},
      {"\nbpi = 1\n", "2: bpi must be a whole number from 2 to 1024"},
      {"bpi = 1025\n", "1: bpi must be a whole number from 2 to 1024"},
      {"bpm = +90\n", "1: bpm must be a whole number from 20 to 400"},
      {"bpm = 9 0\n", "1: bpm must be a whole number from 20 to 400"},
      {"max_channels = 33\n", "1: max_channels must be a whole number from 1 to 32"},
      {"port = 65536\n", "1: port must be a whole number from 0 to 65535"},
      {"bpm 90\n", "1: expected key = value"},
      {"# ok\ncolour = red\n", "2: unknown setting 'colour'"},
      {"allow_anonymous = maybe\n", "1: allow_anonymous must be true or false"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = WriteFile(dir, "server" + std::to_string(n++) + ".ini", c.text);
    // A new configuration for each case keeps values from an earlier file from hiding an error.
    server::ServerConfig config;
    std::string error;
    ExpectLoadResult(server::LoadServerConfigFile(path.c_str(), &config, &error), error, path, c.error, c.text);
  }

  server::ServerConfig config;
  std::string error;
  // Uses the first case by its index, so that case has to stay first. Its values show that a
  // carriage return and blanks around a value are dropped, while the blank inside the topic is
  // kept.
  ASSERT_EQ(server::LoadServerConfigFile(WriteFile(dir, "s.ini", cases[0].text).c_str(), &config, &error), 0) << error;
  EXPECT_EQ(config.bpm, 90);
  EXPECT_EQ(config.bpi, 16);
  EXPECT_EQ(config.maxChannels, 32);
  EXPECT_EQ(config.topic, "hello there");
  EXPECT_EQ(server::LoadServerConfigFile(dir.File("missing.ini").c_str(), &config, &error), -1);
  // There is no line to name when the file cannot be opened, so this message has a form of its
  // own.
  EXPECT_EQ(error, "cannot read " + dir.File("missing.ini"));
}

TEST(ServerConfig, UsersFileLinesAndTheirErrors) {
  audiocheck::ScratchDir dir;
  const std::string hash = "7f2566142c156d3258af39e84aed64a2a604605d";
  struct Case {
    std::string text;
    const char* error;  // after "PATH:"; "" when the file is taken
  } cases[] = {
      {"# users\n\nbob " + hash + " user\n", ""},
      {"bob 7F2566142C156D3258AF39E84AED64A2A604605D admin\n", ""},
      {"bob " + hash + "\n", "1: expected NAME SHA1HEX admin|user"},
      {"\nbob " + hash + " user extra\n", "2: expected NAME SHA1HEX admin|user"},
      {"bob " + hash.substr(0, 39) + " user\n", "1: expected NAME SHA1HEX admin|user"},
      {"bob " + hash + "0 user\n", "1: expected NAME SHA1HEX admin|user"},
      {"bob " + hash.substr(0, 39) + "g user\n", "1: expected NAME SHA1HEX admin|user"},
      {"bob " + hash + " root\n", "1: expected NAME SHA1HEX admin|user"},
      {"b:b " + hash + " user\n", "1: expected NAME SHA1HEX admin|user"},
  };
  int n = 0;
  // The hash must have exactly 40 hex digits: 39, 41 and a final "g" are all refused. Upper-case
  // digits are accepted, and a colon in the name is not.
  for (const Case& c : cases) {
    const std::string path = WriteFile(dir, "users" + std::to_string(n++), c.text);
    server::UserDb users;
    std::string error;
    ExpectLoadResult(users.Load(path.c_str(), &error), error, path, c.error, c.text);
  }

  server::UserDb users;
  std::string error;
  // Loads the second case, the administrator with upper-case digits, so the checks below also
  // cover the conversion of those digits to bytes.
  ASSERT_EQ(users.Load(WriteFile(dir, "u", cases[1].text).c_str(), &error), 0) << error;
  const server::UserRecord* bob = users.Find("bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_TRUE(bob->admin);
  EXPECT_EQ(bob->hash[0], 0x7f);
  // The first and last of the 20 bytes are enough to show that the digits were paired from the
  // right place and that none was lost.
  EXPECT_EQ(bob->hash[19], 0x5d);
  // The stored form is what --hash-user prints and what the file gives back.
  EXPECT_EQ(server::MakeUserLine("bob", "secret", false), "bob " + hash + " user");
  EXPECT_EQ(users.Load(dir.File("none").c_str(), &error), -1);
  EXPECT_EQ(error, "cannot read users file " + dir.File("none"));
}

namespace {
int ParseArgs(std::vector<std::string> args, server::ServerCommandLine* line, std::string* error) {
  // The program name goes in before any pointer is taken, because inserting moves the strings and
  // would leave earlier pointers dangling. The vector is passed by value, so the strings argv
  // points to are writable and live until the parser returns.
  args.insert(args.begin(), "zarvel-server");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null follows the convention of main and is not included in the count passed below.
  argv.push_back(nullptr);
  return server::ParseServerCommandLine(static_cast<int>(args.size()), argv.data(), line, error);
}
}  // namespace

TEST(ServerCommandLine, OptionsAreSettingsAndTheLastWordWins) {
  audiocheck::ScratchDir dir;
  const std::string ini = WriteFile(dir, "s.ini", "bpm = 100\nport = 3000\ntopic = from file\n");
  server::ServerCommandLine line;
  std::string error;
  // Options apply from left to right and --config applies its file at its own place in that order.
  // The file's bpm of 100 therefore replaces the earlier 90, while its port of 3000 gives way to
  // the later 4000. Both "--name value" and "--name=value" are accepted.
  ASSERT_EQ(ParseArgs({"--bpm", "90", "--config", ini, "--port=4000", "--topic-by", "admins", "--anon", "no",
                       "--max-channels", "8", "--users", "u.txt"},
                      &line, &error),
            0)
      << error;
  EXPECT_EQ(line.config.bpm, 100);  // the file came after --bpm
  EXPECT_EQ(line.config.port, 4000);
  // No option touches the topic, so the file's value remains.
  EXPECT_EQ(line.config.topic, "from file");
  EXPECT_TRUE(line.config.topicByAdmins);
  EXPECT_FALSE(line.config.allowAnonymous);
  EXPECT_EQ(line.config.maxChannels, 8);
  EXPECT_EQ(line.config.usersFile, "u.txt");
  EXPECT_FALSE(line.help);

  server::ServerCommandLine hash;
  // A flag such as --admin takes no value, so the next word is read as an option of its own.
  ASSERT_EQ(ParseArgs({"--admin", "--hash-user", "bob"}, &hash, &error), 0) << error;
  EXPECT_EQ(hash.hashUser, "bob");
  EXPECT_TRUE(hash.admin);
  server::ServerCommandLine help;
  ASSERT_EQ(ParseArgs({"-h"}, &help, &error), 0) << error;
  EXPECT_TRUE(help.help);
}

TEST(ServerCommandLine, Refused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--port"}, "--port needs a value"},
      {{"--bpm", "10"}, "bpm must be a whole number from 20 to 400"},
      {{"--bpi", "4", "--max-channels", "33"}, "max_channels must be a whole number from 1 to 32"},
      {{"--topic-by", "nobody"}, "topic_by must be admins or everyone"},
      {{"--loud"}, "unknown option --loud"},
      {{"--admin=1"}, "unknown option --admin=1"},
      {{"--port", "80", "extra"}, "unknown option extra"},
      {{"--config", "/nonexistent/zarvel.ini"}, "cannot read /nonexistent/zarvel.ini"},
  };
  // A value error names the setting as the file spells it, max_channels, even when it came from
  // --max-channels. A flag given a value, like --admin=1, is reported whole as unknown.
  for (const Case& c : cases) {
    server::ServerCommandLine line;
    std::string error;
    // Refused arguments return 2, unlike the file readers, which return -1. This holds even when
    // the cause is a settings file that cannot be read.
    EXPECT_EQ(ParseArgs(c.args, &line, &error), 2) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(ServerCommandLine, HelpListsEveryOptionWithItsFileKey) {
  const std::string help = server::ServerUsage();
  // The leading blanks and the one at the end tie each match to a whole option entry, so a longer
  // option with the same beginning does not count.
  for (const char* line : {"  --port N ", "  --topic-by admins|everyone ", "  --help, -h ", "  --admin "})
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  // The line end after each key makes sure that the key is complete and closes its line.
  for (const char* key : {"file: port\n", "file: users_file\n", "file: allow_anonymous\n", "file: max_users\n"})
    EXPECT_NE(help.find(key), std::string::npos) << key << "\n" << help;
}
