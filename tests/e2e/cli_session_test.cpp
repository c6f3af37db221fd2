// zarvel-cli in a jam on a real zarvel-server: what it keeps on disk, what it
// prints of the others' texts, and how it ends.
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "net/messages.h"
#include "support/process.h"
#include "support/scriptedclient.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using jampeers::kCli;
using jampeers::StartServer;
using testsupport::ChildProcess;

namespace {

// Everything below dir, as paths relative to it. Lexically: the client
// deletes its folders while the walk goes on, and a path that vanished
// cannot be made canonical.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    entries.insert(it->path().lexically_relative(dir).string());
  }
  return entries;
}

}  // namespace

// Without --record the listener keeps nothing of what it hears: it plays the
// other's intervals from memory, writes no interval file into its private
// folder in TMPDIR, and that folder is gone when the client ends, whichever
// way it is told to.
TEST(CliWithoutRecord, HearsTheOtherAndLeavesNothingBehind) {
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "ended by SIGTERM" : "ended after its intervals");
    ac::ScratchDir scratch;
    const std::string tmp = scratch.File("tmp");
    fs::create_directories(tmp);
    fs::create_directories(scratch.File("alice"));
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ChildProcess server;
    const std::string address = StartServer(server);
    ASSERT_FALSE(address.empty());
    ChildProcess alice, bob;
    ASSERT_TRUE(jampeers::StartTonePlayer(alice, address, scratch.File("alice"), 9)) << alice.Log();
    ASSERT_TRUE(bob.Start({kCli, "--server", address, "--anonymous", "bob", "--intervals", "6"}, true));
    ::unsetenv("TMPDIR");

    // Watch bob's folder while he plays: nothing keeps what he hears, so no
    // interval file may show up at all.
    std::string folder;
    mode_t mode = 0;
    std::set<std::string> seen;
    for (int i = 0; i < (bySignal ? 200 : 600); ++i) {  // 20 ms apart: each file stays about two intervals
      siginfo_t ended{};
      if (::waitid(P_PID, static_cast<id_t>(bob.Pid()), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
        break;
      for (const std::string& entry : Entries(tmp)) {
        if (folder.empty() && entry.find('/') == std::string::npos) {
          folder = entry;
          struct stat st {};
          if (::stat((tmp + "/" + entry).c_str(), &st) == 0) mode = st.st_mode & 07777;
        }
        if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".OGG") == 0)
          seen.insert(fs::path(entry).stem().string());
      }
      ::usleep(20000);
    }
    const int bobExit = bySignal ? bob.Stop() : bob.Wait(30000);
    EXPECT_EQ(bobExit, 0) << bob.Log();
    EXPECT_EQ(alice.Wait(30000), 0) << alice.Log();
    server.Stop();

    ASSERT_FALSE(folder.empty()) << "no session folder in TMPDIR while bob ran\n" << bob.Log();
    EXPECT_EQ(folder.rfind("zarvel-cli-", 0), 0u) << folder;
    EXPECT_EQ(mode, 0700u) << folder;
    EXPECT_TRUE(Entries(tmp).empty()) << "left behind: " << *Entries(tmp).begin();
    EXPECT_TRUE(seen.empty()) << "an interval file was written: " << *seen.begin();
    // Yet bob heard alice's intervals, none late, nothing lost on the way.
    int heard = -1, late = -1, dropped = -1, underruns = -1;
    const std::string log = bob.Log();
    const size_t at = log.find("alice@anon #0: ");
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "alice@anon #0: %d intervals heard, %d late, %d dropped to catch up, %d underruns",
                          &heard, &late, &dropped, &underruns),
              4)
        << log;
    EXPECT_EQ(dropped, 0) << log;
    EXPECT_GE(heard, bySignal ? 1 : 4) << log;
    EXPECT_EQ(late, 0) << log;
    EXPECT_EQ(underruns, 0) << log;
  }
}

// A peer's chat and topic carry terminal escape sequences and other control
// bytes, C1 controls (in UTF-8 and as raw bytes) and a bidirectional
// override; the client prints each of them as "?", and nothing else of what
// it prints holds a control byte but the line ends.
TEST(CliRemoteText, ControlBytesArePrintedAsQuestionMarks) {
  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  ChildProcess bob;
  ASSERT_TRUE(bob.Start({kCli, "--server", address, "--anonymous", "bob", "--seconds", "30"}, true));
  ASSERT_TRUE(bob.WaitForErr("240 BPM, 4 BPI", 10000)) << bob.Log();
  testsupport::ScriptedClient peer;
  ASSERT_TRUE(peer.Connect(static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)))));
  ASSERT_EQ(peer.Login("anonymous:peer", "").result, 1);
  peer.Send(net::ChatMessage::Build("MSG", "\x1b[2J\x1b[31mred\x1b[0m\abell\x7f" "del\rcr\nnl\ttab\x01"));
  peer.Send(net::ChatMessage::Build("MSG", "\xC2\x9B" "31mcsi \x9B" "2Jraw \xE2\x80\xAE" "rtl"));
  peer.Send(net::ChatMessage::Build("ADMIN", "topic \x1b]0;owned\a now"));
  ASSERT_TRUE(bob.WaitForErr("sets topic", 10000)) << bob.Log();
  EXPECT_EQ(bob.Stop(), 0);

  const std::string& out = bob.Log();
  EXPECT_NE(out.find("> ?[2J?[31mred?[0m?bell?del?cr?nl?tab?\n"), std::string::npos) << out;
  EXPECT_NE(out.find("> ?31mcsi ?2Jraw ?rtl\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" sets topic: '?]0;owned? now'\n"), std::string::npos) << out;
  const size_t control = std::count_if(out.begin(), out.end(), [](char c) {
    return c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f);
  });
  EXPECT_EQ(control, 0u) << out;
  for (const char* steering : {"\xC2\x9B", "\x9B", "\xE2\x80\xAE"}) EXPECT_EQ(out.find(steering), std::string::npos) << out;
}

// The password is the first line of its file, whatever ends the line.
TEST(CliPasswordFile, TheFirstLineIsThePassword) {
  ac::ScratchDir scratch;
  const ac::CommandResult hashed =
      ac::Run("printf s3cret | " + jampeers::kBin + "/server/zarvel-server --hash-user carol");
  ASSERT_EQ(hashed.exitCode, 0) << hashed.output;
  std::ofstream(scratch.File("users")) << hashed.output;
  ChildProcess server;
  const std::string address = StartServer(server, {"--users", scratch.File("users")});
  ASSERT_FALSE(address.empty());
  struct Case {
    std::string content;
    bool accepted;
  } cases[] = {{"s3cret\n", true},  {"s3cret", true},         {"s3cret\r\n", true},
               {"s3cret\nnext\n", true}, {"s3cret \n", false}, {"\ns3cret\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::ofstream(scratch.File("password"), std::ios::binary | std::ios::trunc) << c.content;
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({kCli, "--server", address, "--user", "carol", "--password-file", scratch.File("password"),
                           "--intervals", "1"},
                          true));
    EXPECT_EQ(cli.Wait(15000), c.accepted ? 0 : 1) << cli.Log();
  }
}
