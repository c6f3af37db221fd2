// Remote names on their way into the clip log: whatever a peer calls itself,
// each entry stays one whole line.
#include <fstream>
#include <sstream>

#include "audiosession.h"

namespace enginetest {
namespace {

std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  std::string all = text.str();
  EXPECT_TRUE(all.empty() || all.back() == '\n') << "the log ends inside a line";
  for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(all.substr(at, nl - at));
  return lines;
}

class ClipLogTest : public AudioSession {};

TEST_F(ClipLogTest, EveryRemoteEntryIsOneWholeLineWhateverItsNames) {
  struct Case {
    std::string user, channel;  // as the peer sends them
    std::string logged;         // the user line after the guid
  };
  const std::string longName(3000, 'n');
  const Case cases[] = {
      {"ev\nil", "gtr\r\ninterval 99 1.00 1", "\"ev?il\" 0 \"gtr??interval 99 1.00 1\""},
      {"esc\x1b[2Jape", "del\x7f tab\t", "\"esc?[2Jape\" 0 \"del? tab?\""},
      {longName, "after a long name", "\"" + longName + "\" 0 \"after a long name\""},
      {"caf\xc3\xa9", "\xe2\x80\xae rtl", "\"caf\xc3\xa9\" 0 \"\xe2\x80\xae rtl\""},  // not control bytes here
  };
  m_client.m_saveLocalIntervals = 1;
  m_client.SetLogFile("clipsort.log");
  StartClock(120, 32);
  const std::vector<unsigned char> stream = EncodeStream(48000, 1, 4800, [](int, int) { return 0.0f; });
  std::vector<std::string> expected = {"interval " + std::to_string(m_client.GetIntervalCount() + 1) + " 120.00 32"};
  unsigned char first = 0x10;
  for (const Case& c : cases) {
    AddRemoteChannel(c.user.c_str(), 0, c.channel.c_str());
    const net::ChannelGuid guid = MakeGuid(first);
    first = static_cast<unsigned char>(first + 0x20);
    PlaceStored(c.user.c_str(), 0, guid, stream);
    expected.push_back("user " + guid.ToText() + " " + c.logged);
  }
  Play(256, 256);  // the first boundary starts every queued interval
  m_client.SetLogFile(nullptr);
  const std::vector<std::string> lines = LogLines(m_dir.File("clipsort.log"));
  EXPECT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

}  // namespace
}  // namespace enginetest
