// The system asks the desktop client to end (logging out, Ctrl-C in the
// terminal that started it, a kill): the client ends as Connection > Exit
// ends it. A real client process (desktop-user: the program's own start,
// loop and shutdown with a scripted user) in a jam on a real zarvel-server,
// its audio through the external streamer module on a JACK server with the
// dummy driver, recording a WAV and an OGG of the mix.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/jackserver.h"
#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "support/process.h"

namespace fs = std::filesystem;
using testsupport::ChildProcess;

namespace {

const std::string kUser = std::string(ZARVEL_BINARY_DIR) + "/tests/e2e/desktop-user";

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// What is wrong with a WAV whose header should state exactly what the file
// holds; "" when nothing is.
std::string WavFault(const std::string& path) {
  const std::vector<unsigned char> b = audiocheck::ReadFile(path);
  if (b.size() <= 44) return "no audio: " + std::to_string(b.size()) + " bytes";
  if (std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0) return "no RIFF header";
  if (Le32(b, 4) != b.size() - 8) return "RIFF size " + std::to_string(Le32(b, 4)) + " for " + std::to_string(b.size());
  if (Le32(b, 40) != b.size() - 44) return "data size " + std::to_string(Le32(b, 40)) + " for " + std::to_string(b.size());
  return "";
}

// What is wrong with an Ogg file that should be whole pages ending each of
// its streams; "" when nothing is.
std::string OggFault(const std::string& path) {
  const std::vector<unsigned char> b = audiocheck::ReadFile(path);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* room = ogg_sync_buffer(&sync, static_cast<long>(b.size()));
  std::memcpy(room, b.data(), b.size());
  ogg_sync_wrote(&sync, static_cast<long>(b.size()));
  ogg_page page;
  size_t whole = 0;
  int pages = 0, ends = 0, begins = 0;
  bool lastEnds = false;
  for (int got; (got = ogg_sync_pageout(&sync, &page)) != 0;) {
    if (got < 0) {
      ogg_sync_clear(&sync);
      return "bytes between pages after " + std::to_string(whole);
    }
    whole += static_cast<size_t>(page.header_len + page.body_len);
    ++pages;
    begins += ogg_page_bos(&page) ? 1 : 0;
    ends += ogg_page_eos(&page) ? 1 : 0;
    lastEnds = ogg_page_eos(&page) != 0;
  }
  ogg_sync_clear(&sync);
  if (pages < 3) return std::to_string(pages) + " pages";
  if (whole != b.size()) return "a torn page: " + std::to_string(b.size() - whole) + " bytes past the last whole one";
  if (!lastEnds || ends != begins) return "a stream without its end";
  return "";
}

bool AnyIntervalFile(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().extension() == ".OGG") return true;
  return false;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) names.push_back(fs::relative(e.path(), folder));
  std::sort(names.begin(), names.end());
  return names;
}

struct Ask {
  int signal;
  const char* name;
};

void PrintTo(const Ask& ask, std::ostream* out) { *out << ask.name; }

class DesktopSignal : public ::testing::TestWithParam<Ask> {};

}  // namespace

TEST_P(DesktopSignal, EndsTheClientAsExitDoes) {
  JackServer jack;
  ASSERT_TRUE(jack.Start(48000, 256)) << "no JACK server";
  audiocheck::ScratchDir scratch;
  const std::string config = scratch.File("config"), sessions = scratch.File("sessions");
  fs::create_directories(config + "/Zarvel");
  std::ofstream(config + "/Zarvel/brisol.xmlconfig")
      << "<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?>\n<BrisolXML>\n  <configuration>\n"
         "    <section name=\"public data\">\n"
         "      <entry name=\"Session dir\" value=\"" + sessions + "\" />\n"
         "      <entry name=\"Write WAV\" value=\"1\" />\n"
         "      <entry name=\"Write OGG\" value=\"1\" />\n"
         "    </section>\n  </configuration>\n</BrisolXML>\n";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", scratch.Path().c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");

  ChildProcess server;
  const std::string address = jampeers::StartServer(server);
  ASSERT_FALSE(address.empty());
  ChildProcess client;
  ASSERT_TRUE(client.Start({kUser, address}));
  ASSERT_TRUE(client.WaitForErr("status: Connected to " + address, 20000)) << client.Log();
  std::string folder;
  {
    const size_t at = client.Log().find("session: ");
    ASSERT_NE(at, std::string::npos) << client.Log();
    folder = client.Log().substr(at + 9, client.Log().find('\n', at) - at - 9);
  }
  // A few intervals into the jam: interval files uploaded, the mix recorded.
  for (int i = 0; i < 200 && !(AnyIntervalFile(folder) && fs::file_size(folder + "output.wav") > 100000); ++i)
    ::usleep(50000);
  ASSERT_TRUE(AnyIntervalFile(folder)) << "no interval file: the clean-up would show nothing";

  ASSERT_EQ(::kill(client.Pid(), GetParam().signal), 0);
  EXPECT_EQ(client.Wait(20000), 0) << GetParam().name << "\n" << client.Log();

  // The settings were written: what the session changed is in the file.
  const std::string settings = ReadText(config + "/Zarvel/brisol.xmlconfig");
  EXPECT_NE(settings.find("name=\"Last username\" value=\"alice\""), std::string::npos) << settings;
  EXPECT_NE(settings.find("name=\"Previous servers\" value=\"" + address + "\""), std::string::npos) << settings;
  EXPECT_NE(ReadText(config + "/Zarvel/zarvel.ini").find("mode=3"), std::string::npos);
  // The session folder as Exit leaves it: the multitrack material gone, the
  // two recordings of the mix whole.
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"output.ogg", "output.wav"}));
  EXPECT_EQ(WavFault(folder + "output.wav"), "");
  EXPECT_EQ(OggFault(folder + "output.ogg"), "");
}

INSTANTIATE_TEST_SUITE_P(TheSystemAsks, DesktopSignal,
                         ::testing::Values(Ask{SIGTERM, "SIGTERM"}, Ask{SIGINT, "SIGINT"}, Ask{SIGHUP, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<Ask>& info) { return std::string(info.param.name); });
