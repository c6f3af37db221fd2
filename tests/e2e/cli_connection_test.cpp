// zarvel-cli against a server played by the test on a real loopback socket,
// so that the server can misbehave on cue: when the client's status line
// first appears and what it says when the connection is lost.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "net/messages.h"
#include "net/netconnection.h"
#include "net/tcpconnection.h"
#include "support/loopback.h"
#include "support/process.h"

using jampeers::kCli;
using testsupport::ChildProcess;

namespace {

// The server side of one connection: the login handshake, then whatever the
// test sends. Pumped by the test; the client's messages are dropped.
class ScriptedServer {
 public:
  ~ScriptedServer() { delete m_net; }
  uint16_t Port() const { return m_listener.Port(); }

  // Accepts the client and logs it in, announcing `keepalive` seconds (its
  // receive time-out is three of them).
  bool AcceptAndLogIn(int keepalive) {
    const int fd = m_listener.Accept(10000);
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);  // the connection polls its socket
    auto* tcp = new net::TcpConnection(net::TcpConnection::kNoResolver, 65536, 65536);
    tcp->Adopt(fd);
    m_net = new net::NetConnection(tcp);
    m_net->SetKeepaliveInterval(keepalive);
    const unsigned char challenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Not Send: its pump drops what arrives meanwhile, and the answer may
    // come at once.
    m_net->Send(net::ServerAuthChallenge::Build(challenge, static_cast<uint32_t>(keepalive) << 8, net::kProtocolVersion,
                                                nullptr));
    if (!WaitFor(net::kClientAuthUser)) return false;
    Send(net::ServerAuthReply::Build(1, "bob"));
    return true;
  }
  void Send(net::NetMessage* msg) {
    m_net->Send(msg);
    Pump(20);
  }
  // Keeps the line going (keepalives both ways) for ms.
  void Pump(int ms) {
    for (int i = 0; i < ms; ++i) {
      if (net::NetMessage* m = m_net->Run()) {
        net::MessageRef drop(m);
      }
      ::usleep(1000);
    }
  }
  // A small window: once the server stops reading, what the client sends
  // soon piles up in the client.
  void SetReceiveBuffer(int bytes) { m_listener.SetReceiveBuffer(bytes); }
  void SendRaw(const unsigned char* bytes, int n) {
    m_net->GetConnection()->Write(bytes, n);
    Pump(20);
  }
  void Close() {
    delete m_net;
    m_net = nullptr;
  }

 private:
  bool WaitFor(int type) {
    for (int i = 0; i < 10000; ++i) {
      if (net::NetMessage* m = m_net->Run()) {
        net::MessageRef hold(m);
        if (m->GetType() == type) return true;
      }
      ::usleep(1000);
    }
    return false;
  }

  testsupport::LoopbackListener m_listener;
  net::NetConnection* m_net = nullptr;
};

// With `source`, 32 channels broadcast it at the highest bitrate.
bool StartCli(ChildProcess& cli, uint16_t port, const std::string& source = "") {
  std::vector<std::string> argv = {kCli, "--server", "127.0.0.1:" + std::to_string(port), "--anonymous", "bob",
                                   "--seconds", "60"};
  if (!source.empty()) {
    for (int c = 0; c < 32; ++c) argv.insert(argv.end(), {"--channel", source});
    argv.insert(argv.end(), {"--bitrate", "512"});
  }
  return cli.Start(argv, true);
}

}  // namespace

// The tempo comes a moment after the login, as from a busy server; the
// status line waits for it rather than showing the engine's own defaults.
TEST(CliConnection, TheStatusLineWaitsForTheServersTempo) {
  ScriptedServer server;
  ChildProcess cli;
  ASSERT_TRUE(StartCli(cli, server.Port()));
  ASSERT_TRUE(server.AcceptAndLogIn(3));
  server.Pump(1000);
  server.Send(net::ServerConfigChange::Build(90, 8));
  ASSERT_TRUE(cli.WaitForErr("Connected to", 10000)) << cli.Log();
  EXPECT_NE(cli.Log().find("Connected to 127.0.0.1:" + std::to_string(server.Port()) + " (bob)  90 BPM, 8 BPI\n"),
            std::string::npos)
      << cli.Log();
  EXPECT_EQ(cli.Log().find("120 BPM, 32 BPI"), std::string::npos) << cli.Log();
  EXPECT_EQ(cli.Stop(), 0);
}

TEST(CliConnection, ALostConnectionSaysWhy) {
  struct Case {
    const char* name;
    int keepalive;
    void (*lose)(ScriptedServer&);
    const char* line;
    bool broadcasting = false;
  } cases[] = {
      {"closed", 3, [](ScriptedServer& s) { s.Close(); }, "Disconnected: the server closed the connection"},
      // Two keepalive intervals of silence on top of the client's own three.
      {"silent", 1, [](ScriptedServer&) { ::usleep(5000000); }, "Disconnected: no answer from the server for 3 s"},
      {"malformed", 3,
       [](ScriptedServer& s) {
         const unsigned char header[5] = {0x10, 0xff, 0xff, 0xff, 0x00};  // a payload far above the frame limit
         s.SendRaw(header, sizeof header);
         s.Pump(2000);
       },
       "Disconnected: the server sent a malformed message"},
      // The uploads of many channels pile up behind a server that has
      // stopped reading, long before its silence times the client out.
      {"backed_up", 20, [](ScriptedServer&) {}, "Disconnected: too much waiting to be sent", true},
  };
  // Noise: the most bytes an interval can take.
  audiocheck::ScratchDir scratch;
  const std::string noise = scratch.File("noise.wav");
  ASSERT_EQ(audiocheck::Run("sox -n -r 48000 -c 1 -b 16 " + noise + " synth 3 whitenoise").exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    if (c.broadcasting) server.SetReceiveBuffer(4096);
    ChildProcess cli;
    ASSERT_TRUE(StartCli(cli, server.Port(), c.broadcasting ? noise : ""));
    ASSERT_TRUE(server.AcceptAndLogIn(c.keepalive));
    server.Send(net::ServerConfigChange::Build(240, 4));
    ASSERT_TRUE(cli.WaitForErr("240 BPM, 4 BPI", 10000)) << cli.Log();
    c.lose(server);
    // Within the receive time-out of the slowest case (three times 20 s).
    EXPECT_EQ(cli.Wait(45000), 1) << cli.Log();
    EXPECT_NE(cli.Log().find(std::string(c.line) + "\n"), std::string::npos) << cli.Log();
  }
}
