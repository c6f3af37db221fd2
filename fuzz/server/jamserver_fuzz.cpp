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

std::vector<unsigned char> LoginFrames(const char* name, bool subscribe) {
  const unsigned char zero[8] = {};
  unsigned char digest[20];
  net::PasswordDigest(name, "", zero, digest);
  std::vector<unsigned char> out = Frame(net::ClientAuthUser::Build(digest, name, 0, net::kProtocolVersion));
  if (subscribe) {
    net::ClientSetUsermask::Builder b;
    b.Add("fuzz", 0xFFFFFFFFu);
    std::vector<unsigned char> m = Frame(b.Take());
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

// A connected pair: the server adopts one end, the harness writes the other.
int Attach(server::JamServer& jam, const std::vector<unsigned char>& bytes) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) < 0) return -1;
  auto* tcp = new net::TcpConnection(net::TcpConnection::kNoResolver, 65536, 65536);
  tcp->Adopt(sv[0]);
  jam.AddConnection(tcp, "fuzz");
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(sv[1], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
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

  const int observer = Attach(jam, LoginFrames("anonymous:obs", true));
  for (int i = 0; i < 3; ++i) jam.RunOnce(0);
  std::vector<unsigned char> bytes = LoginFrames("anonymous:fuzz", false);
  bytes.insert(bytes.end(), data, data + size);
  const int fuzzer = Attach(jam, bytes);
  for (int i = 0; i < 12; ++i) {
    jam.RunOnce(0);
    DrainPeer(observer);
    DrainPeer(fuzzer);
  }
  ::close(observer);
  ::close(fuzzer);
  return 0;
}
