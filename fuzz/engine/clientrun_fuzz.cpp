// What a hostile or broken server can make of a client: after a valid login,
// arbitrary bytes arrive on the connection while the engine's run entry and
// its audio entry run in turn (so announced intervals are downloaded, placed,
// decoded and mixed). Everything the engine writes goes to a scratch folder
// that is emptied after each input.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/intervalclient.h"
#include "fuzz/support/frames.h"
#include "net/messages.h"
#include "platform/debug.h"
#include "tests/support/loopback.h"

namespace {

using fuzzsupport::Frame;

int LicenseAccept(void*, const char*) { return 1; }
void ChatIgnore(void*, engine::IntervalClient*, const char** fields, int count) {
  for (int i = 0; i < count; ++i)
    if (fields[i]) (void)std::strlen(fields[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::LoopbackListener listener;
  static const std::string work = [] {
    char pattern[] = "/tmp/zarvel-fuzz-client-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();

  engine::IntervalClient client;
  client.m_licenseCallback = &LicenseAccept;
  client.m_chatCallback = &ChatIgnore;
  client.m_downloadPrebuffer = 64;
  client.SetWorkDir(work.c_str());
  client.SetLocalChannelInfo(0, "fuzz", true, 0, false, 0, true, true);
  client.Connect(("127.0.0.1:" + std::to_string(listener.Port())).c_str(), "fuzz", "pw");
  int peer = -1;
  for (int i = 0; i < 2000 && peer < 0; ++i) {
    client.Run();
    // Without waiting: a client that never connects must not hang the harness.
    peer = listener.Accept(0);
    if (peer < 0) ::usleep(50);
  }
  if (peer < 0) return 0;

  // A login that succeeds, a tempo, then the input.
  const unsigned char challenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<unsigned char> bytes = Frame(net::ServerAuthChallenge::Build(challenge, 0, net::kProtocolVersion, nullptr));
  for (net::NetMessage* m : {net::ServerAuthReply::Build(1, "fuzz", 4), net::ServerConfigChange::Build(240, 2)}) {
    const std::vector<unsigned char> f = Frame(m);
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  bytes.insert(bytes.end(), data, data + size);
  testsupport::SendAll(peer, bytes);
  ::shutdown(peer, SHUT_WR);

  std::vector<float> in(256), left(256), right(256);
  float* inputs[1] = {in.data()};
  float* outputs[2] = {left.data(), right.data()};
  for (int round = 0; round < 200; ++round) {
    for (int k = 0; k < 16 && client.Run() == 0; ++k) {
    }
    for (int b = 0; b < 8; ++b) client.ProcessAudioBlock(inputs, 1, outputs, 2, 256, 8000);
    if (client.GetStatus() != engine::IntervalClient::kStatusConnected && round > 2) break;
  }
  client.Disconnect();
  ::close(peer);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(work, ec))
    for (const auto& f : std::filesystem::directory_iterator(e.path(), ec)) std::filesystem::remove(f.path(), ec);
  return 0;
}
