#pragma once
// The jam server as a real process on an ephemeral loopback port, with
// scripted clients speaking the protocol over real sockets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "net/messages.h"
#include "support/process.h"
#include "support/scriptedclient.h"
#include "support/testserver.h"

namespace servertest {

using testsupport::ChildProcess;
using testsupport::ScriptedClient;

// The server's command (support/testserver.h): as words for a child
// process, and as one line for a shell.
inline const std::vector<std::string> kServerCommand = testsupport::TestServerCommand();
inline const std::string kServer = testsupport::CommandLine(kServerCommand);

// The command line that has zarvel-server --hash-user read password and
// print the users-file line (hashcommand.cpp, one for each system's shell).
std::string HashCommand(const std::string& name, const std::string& password, bool admin);

// The users-file line that zarvel-server --hash-user prints.
inline std::string HashLine(const std::string& name, const std::string& password, bool admin) {
  FILE* p = popen(HashCommand(name, password, admin).c_str(), "r");
  char buf[256] = "";
  if (p) {
    if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
    pclose(p);
  }
  std::string line = buf;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

inline net::ChannelGuid Guid(int seed) {
  net::ChannelGuid g;
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<unsigned char>(seed * 31 + i + 1);
  return g;
}

class JamServerTest : public ::testing::Test {
 protected:
  // Files the server reads, in a folder removed with the test.
  std::string TempPath(const std::string& name) const { return m_scratch.File(name); }

  void StartServer(std::vector<std::string> extra = {}) {
    const std::string users = TempPath("users");
    {
      std::ofstream out(users);
      out << "# test users\n" << HashLine("boss", "hunter2", true) << "\n" << HashLine("bob", "secret", false) << "\n";
    }
    std::vector<std::string> argv = kServerCommand;
    const std::vector<std::string> settings = {"--bind", "127.0.0.1", "--port", "0",  "--users", users,
                                               "--bpm",  "120",       "--bpi",  "32", "--topic", "welcome"};
    argv.insert(argv.end(), settings.begin(), settings.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_TRUE(m_server.Start(argv));
    const std::string line = m_server.ReadErrLine();
    const size_t colon = line.rfind(':');
    ASSERT_NE(line.find("listening on 127.0.0.1:"), std::string::npos) << line;
    m_port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
  }

  // A logged-in client; anonymous when password is null.
  std::unique_ptr<ScriptedClient> Join(const std::string& name, const char* password = nullptr) {
    auto c = std::make_unique<ScriptedClient>();
    EXPECT_TRUE(c->Connect(m_port));
    const auto reply = password ? c->Login(name, password) : c->Login("anonymous:" + name, "");
    EXPECT_TRUE(reply.got && reply.result) << name << ": " << reply.text;
    m_names[c.get()] = reply.text;
    EXPECT_TRUE(c->WaitFor(net::kServerConfigChange));  // the rest of the greeting
    std::string topic[5];
    EXPECT_TRUE(c->WaitForChat("TOPIC", topic));
    c->ClearInbox();
    return c;
  }

  static void SetChannels(ScriptedClient& c, std::initializer_list<const char*> names) {
    net::ClientSetChannelInfo::Builder b(4);
    for (const char* n : names) b.Add(n, 0, 0, 0);
    c.Send(b.Take());
  }
  static void Subscribe(ScriptedClient& c, const std::string& user, uint32_t mask) {
    net::ClientSetUsermask::Builder b;
    b.Add(user.c_str(), mask);
    c.Send(b.Take());
  }

  // The items of the next user-info message as "USER/INDEX/CHANNEL", a
  // removed channel's with a "-" in front; empty when none comes.
  static std::vector<std::string> NextUserInfo(ScriptedClient& c) {
    std::vector<std::string> seen;
    net::MessageRef info = c.WaitFor(net::kServerUserInfoChange);
    net::ServerUserInfoChange items;
    if (!info || items.Parse(info.get()) != 0) return seen;
    net::UserInfoItem item;
    for (int at = 0; (at = items.ReadItem(at, &item)) != 0;)
      seen.push_back(std::string(item.active ? "" : "-") + item.userName + "/" + std::to_string(item.channelIndex) + "/" +
                     item.channelName);
    return seen;
  }

  audiocheck::ScratchDir m_scratch;
  ChildProcess m_server;
  uint16_t m_port = 0;
  std::map<ScriptedClient*, std::string> m_names;
};

}  // namespace servertest
