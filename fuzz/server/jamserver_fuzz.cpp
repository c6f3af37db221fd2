// One client's bytes, after a valid anonymous login, through the server's
// handling; a second client subscribed to everything receives the relays.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "fuzz/support/frames.h"
#include "net/messages.h"
#include "net/passworddigest.h"
#include "net/tcpconnection.h"
#include "server/jamserver.h"

namespace {

void ZeroChallenge(unsigned char challenge[8]) { std::memset(challenge, 0, 8); }

using fuzzsupport::Frame;

std::vector<unsigned char> LoginFrames(const char* name) {
  const unsigned char zero[8] = {};
  unsigned char digest[20];
  net::PasswordDigest(name, "", zero, digest);
  return Frame(net::ClientAuthUser::Build(digest, name, 0, net::kProtocolVersion));
}

// The server ignores a subscription to a user who is not there, so this is
// sent once the fuzzer is logged in, under the name the server gave it.
std::vector<unsigned char> SubscribeFrames(const char* user) {
  net::ClientSetUsermask::Builder b;
  b.Add(user, 0xFFFFFFFFu);
  return Frame(b.Take());
}

void SendAll(int fd, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    const ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
}

// A connected pair: the server adopts one end, the harness writes the other.
int Attach(server::JamServer& jam, const std::vector<unsigned char>& bytes) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) < 0) return -1;
  auto* tcp = new net::TcpConnection(net::TcpConnection::kNoResolver, 65536, 65536);
  tcp->Adopt(sv[0]);
  jam.AddConnection(tcp, "fuzz");
  SendAll(sv[1], bytes.data(), bytes.size());
  return sv[1];
}

void DrainPeer(int fd) {
  unsigned char sink[65536];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  server::SetServerLogQuiet(true);
  server::SetChallengeSourceForTest(&ZeroChallenge);
  server::ServerConfig config;
  config.maxChannels = 32;
  server::UserDb users;
  server::JamServer jam(config, users);

  const int observer = Attach(jam, LoginFrames("anonymous:obs"));
  const int fuzzer = Attach(jam, LoginFrames("anonymous:fuzz"));
  for (int i = 0; i < 3; ++i) jam.RunOnce(0);
  const std::vector<unsigned char> subscribe = SubscribeFrames("fuzz@anon");
  SendAll(observer, subscribe.data(), subscribe.size());
  for (int i = 0; i < 2; ++i) jam.RunOnce(0);
  SendAll(fuzzer, data, size);
  for (int i = 0; i < 12; ++i) {
    jam.RunOnce(0);
    DrainPeer(observer);
    DrainPeer(fuzzer);
  }
  ::close(observer);
  ::close(fuzzer);
  return 0;
}
