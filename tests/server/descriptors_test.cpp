// A zarvel-server short of file descriptors: it refuses logins it could not
// carry, stays idle while it cannot accept, and keeps serving who is in.
#include <dirent.h>
#include <sys/resource.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "connectfrom.h"
#include "serverfixture.h"

using namespace servertest;

namespace {

// User plus kernel time the process has used, from /proc.
double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atol(field.c_str());
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// "SOFT HARD" of the process's open-file limit, as the kernel reports it.
std::string FileLimits(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream words(line.substr(14));
    std::string soft, hard;
    words >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

// The number the process's next descriptor would get.
int LowestFreeDescriptor(int pid) {
  std::set<int> open;
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return -1;
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') open.insert(std::atoi(e->d_name));
  ::closedir(dir);
  int free = 0;
  while (open.count(free)) ++free;
  return free;
}

// Every client says something; each must hear all of it.
void ExpectAllServed(std::vector<ScriptedClient*> clients) {
  for (size_t i = 0; i < clients.size(); ++i)
    clients[i]->Send(net::ChatMessage::Build("MSG", ("hello " + std::to_string(i)).c_str()));
  for (size_t i = 0; i < clients.size(); ++i) {
    size_t heard = 0;
    std::string f[5];
    while (heard < clients.size() && clients[i]->WaitForChat("MSG", f))
      heard += f[2].rfind("hello ", 0) == 0;
    EXPECT_EQ(heard, clients.size()) << "client " << i;
  }
}

}  // namespace

TEST_F(JamServerTest, LoginsBeyondWhatDescriptorsCarryAreRefused) {
  m_server.SetFileLimit(24, 48);
  StartServer({"--max-users", "1000"});
  EXPECT_EQ(FileLimits(m_server.Pid()), "48 48") << "the soft limit is raised to the hard one";
  constexpr int kTries = 60;
  std::vector<std::unique_ptr<ScriptedClient>> admitted;
  int refused = 0;
  for (int i = 0; i < kTries; ++i) {
    // Each from an address of its own, whose refusal the log shows whole.
    const std::string source = "127.0.1." + std::to_string(i + 1);
    auto c = std::make_unique<ScriptedClient>();
    ASSERT_TRUE(c->Adopt(ConnectFrom(source.c_str(), m_port))) << source;
    const auto reply = c->Login("anonymous:u" + std::to_string(i), "");
    ASSERT_TRUE(reply.got) << "login " << i << " was not answered";
    if (reply.result) {
      admitted.push_back(std::move(c));
    } else {
      EXPECT_EQ(reply.text, "server full") << "login " << i;
      ++refused;
    }
  }
  // Some room must remain for the logins it turns away.
  EXPECT_GE(admitted.size(), 16u);
  EXPECT_LT(admitted.size(), 48u);
  EXPECT_EQ(refused, kTries - static_cast<int>(admitted.size()));
  for (int i = 0; i < refused; ++i) ASSERT_TRUE(m_server.WaitForErr("refused: server full")) << i << " of " << refused;
  std::vector<ScriptedClient*> in;
  for (auto& c : admitted) in.push_back(c.get());
  ExpectAllServed(in);
}

TEST_F(JamServerTest, NoSpinWhileAcceptLacksDescriptors) {
  m_server.SetFileLimit(64, 64);
  StartServer();
  auto ann = Join("ann");
  auto bob = Join("bob");
  const int pid = m_server.Pid();
  // Its descriptors taken away while it runs: the next accept fails.
  const int next = LowestFreeDescriptor(pid);
  ASSERT_GT(next, 4);
  const rlimit tight{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0) << std::strerror(errno);
  ScriptedClient late;
  ASSERT_TRUE(late.Connect(m_port));
  EXPECT_TRUE(m_server.WaitForErr("cannot accept")) << m_server.Log();

  const double before = CpuSeconds(pid);
  int repeated = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string line = m_server.ReadErrLine(100);
    repeated += line.find("cannot accept") != std::string::npos;
  }
  const double used = CpuSeconds(pid) - before;
  EXPECT_LT(used, 0.5) << "CPU seconds in about two seconds of waiting";
  EXPECT_EQ(repeated, 0) << m_server.Log();

  // A client leaving frees a descriptor, and the one waiting gets it.
  bob.reset();
  const auto reply = late.Login("anonymous:late", "");
  ASSERT_TRUE(reply.got && reply.result) << reply.text << "\n" << m_server.Log();
  EXPECT_TRUE(late.WaitFor(net::kServerConfigChange));
  ann->ClearInbox();
  late.ClearInbox();
  ExpectAllServed({ann.get(), &late});
}
