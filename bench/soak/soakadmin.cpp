// zarvel-soak-admin: logs in as an administrator and sets the tempo from a
// list, one value every EVERY seconds, until SECONDS have passed.
//   usage: zarvel-soak-admin PORT USER PASSWORD_FILE EVERY SECONDS BPM...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/scriptedclient.h"

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: zarvel-soak-admin PORT USER PASSWORD_FILE EVERY SECONDS BPM...\n");
    return 2;
  }
  std::string password;
  std::ifstream in(argv[3]);
  if (!std::getline(in, password)) {
    std::fprintf(stderr, "zarvel-soak-admin: cannot read %s\n", argv[3]);
    return 2;
  }
  const int every = std::atoi(argv[4]), seconds = std::atoi(argv[5]);
  testsupport::ScriptedClient admin;
  if (!admin.Connect(static_cast<uint16_t>(std::atoi(argv[1])))) {
    std::fprintf(stderr, "zarvel-soak-admin: cannot connect\n");
    return 1;
  }
  const auto reply = admin.Login(argv[2], password);
  if (!reply.got || reply.result != 1) {
    std::fprintf(stderr, "zarvel-soak-admin: login refused: %s\n", reply.text.c_str());
    return 1;
  }
  const int64_t start = platform::MonotonicMicros();
  int next = 0;
  for (;;) {
    const double t = (platform::MonotonicMicros() - start) / 1e6;
    if (t >= seconds) break;
    if (t >= static_cast<double>(every) * (next + 1)) {
      const char* bpm = argv[6 + next % (argc - 6)];
      admin.Send(net::ChatMessage::Build("ADMIN", ("bpm " + std::string(bpm)).c_str()));
      std::printf("%.1f s: bpm %s\n", t, bpm);
      std::fflush(stdout);
      ++next;
    }
    // The test peer this is built on sends no keepalive of its own.
    admin.Send(net::BuildKeepalive());
    admin.Drain(1000);
    admin.ClearInbox();
    if (admin.Net()->GetStatus() != 0) {
      std::fprintf(stderr, "zarvel-soak-admin: the server closed the connection\n");
      return 1;
    }
  }
  return 0;
}
