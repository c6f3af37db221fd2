// The jam over a real distance: zarvel-server and each zarvel-cli in a
// network namespace of its own, each client's link to the server delayed
// (and in one run made lossy) by a wire filter between two virtual switches
// on tap devices. Every interval must still arrive and be heard from the
// boundary; the table printed at the end shows at which delay and loss
// intervals start coming late, and what catching up late users changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "codec/audiocheck.h"
#include "support/jamcheck.h"
#include "support/process.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using testsupport::ChildProcess;

namespace {

// ZARVEL_LINK_BINARIES runs another build's server and client over the same
// links, so that two versions' tables can be set side by side.
const std::string kBin = std::getenv("ZARVEL_LINK_BINARIES") ? std::getenv("ZARVEL_LINK_BINARIES") : ZARVEL_BINARY_DIR;
const char kIp[] = "/usr/sbin/ip";
constexpr long kBlock = 256;

// Three namespaces: the server's (10.77.0.1) and one per client (.2, .3),
// each with a virtual switch on its tap device; wire filters join each
// client's switch to the server's.
class Network {
 public:
  explicit Network(const std::string& dir) : m_dir(dir) {
    const std::string tag = "zv" + std::to_string(::getpid());
    m_ns = {tag + "s", tag + "a", tag + "b"};
  }
  ~Network() {
    StopFilters();
    for (const std::string& ns : m_ns) {
      Kill(m_dir + "/" + ns + ".pid");
      ac::Run(std::string(kIp) + " netns del " + ns);
    }
  }
  // "" when it is up, else why not.
  std::string Start() {
    if (::access(kIp, X_OK) != 0) return std::string(kIp) + " is not installed (Debian's iproute2)";
    for (const char* tool : {"/usr/bin/vde_switch", "/usr/bin/wirefilter"})
      if (::access(tool, X_OK) != 0) return std::string(tool) + " is not installed (Debian's vde2)";
    for (size_t i = 0; i < m_ns.size(); ++i) {
      const std::string& ns = m_ns[i];
      const ac::CommandResult add = ac::Run(std::string(kIp) + " netns add " + ns);
      if (add.exitCode != 0)
        return "cannot make a network namespace (" + std::string(kIp) + " netns add: exit status " +
               std::to_string(add.exitCode) + ")" + (add.output.empty() ? "" : ": " + add.output);
      const std::string in = std::string(kIp) + " netns exec " + ns + " ";
      const std::string addr = "10.77.0." + std::to_string(i + 1);
      // The switch makes its tap device after it has gone into the
      // background, so the address waits for the device.
      const ac::CommandResult up =
          ac::Run(in + "ip link set lo up && " + in + "vde_switch -s " + Sock(ns) + " -t tap0 -d -p " + m_dir + "/" + ns +
                  ".pid && for i in $(seq 50); do " + in + "ip link show tap0 >/dev/null 2>&1 && break; sleep 0.1; done && " +
                  in + "ip addr add " + addr + "/24 dev tap0 && " + in + "ip link set tap0 up");
      if (up.exitCode != 0)
        return "cannot set up " + ns + " (exit status " + std::to_string(up.exitCode) + ")" +
               (up.output.empty() ? "" : ": " + up.output);
    }
    return "";
  }
  // Each way on both client links: delay ± jitter in ms, loss in percent.
  bool Shape(int delay, int jitter, int loss) {
    StopFilters();
    for (size_t i = 1; i < m_ns.size(); ++i) {
      const std::string pid = m_dir + "/wf" + std::to_string(i) + ".pid";
      const ac::CommandResult r = ac::Run("/usr/bin/wirefilter -v " + Sock(m_ns[i]) + ":" + Sock(m_ns[0]) + " -d " +
                                          std::to_string(delay) + "+" + std::to_string(jitter) + " -l " +
                                          std::to_string(loss) + " --daemon --pidfile " + pid);
      if (r.exitCode != 0) return false;
      m_filters.push_back(pid);
    }
    ::usleep(300000);  // the filters join their switches
    return true;
  }
  // A command line run inside namespace i.
  std::vector<std::string> In(size_t i, std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {kIp, "netns", "exec", m_ns[i]});
    return argv;
  }

 private:
  std::string Sock(const std::string& ns) const { return m_dir + "/" + ns + ".sw"; }
  static void Kill(const std::string& pidFile) {
    std::ifstream in(pidFile);
    int pid = 0;
    if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
  }
  void StopFilters() {
    for (const std::string& pid : m_filters) Kill(pid);
    m_filters.clear();
    ::usleep(100000);
  }
  std::string m_dir;
  std::vector<std::string> m_ns;
  std::vector<std::string> m_filters;
};

struct LinkRun {
  int delay, jitter, loss;
  bool catchUp;
};

struct Outcome {
  testsupport::JamCheck heard[2];  // alice hearing bob, bob hearing alice
};

std::string SessionOf(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory()) return e.path().string();
  return "";
}

Outcome Jam(Network& net, const std::string& dir, const LinkRun& run) {
  Outcome out;
  fs::create_directories(dir);
  ChildProcess server;
  EXPECT_TRUE(server.Start(net.In(0, {kBin + "/server/zarvel-server", "--bind", "10.77.0.1", "--port", "0", "--bpm", "240",
                                      "--bpi", "4"})));
  const std::string listening = server.ReadErrLine();
  const size_t colon = listening.rfind(':');
  EXPECT_NE(listening.find("listening on 10.77.0.1:"), std::string::npos) << listening;
  if (colon == std::string::npos) return out;
  const std::string address = "10.77.0.1:" + listening.substr(colon + 1, listening.find(' ', colon) - colon - 1);
  const char* names[2] = {"alice", "bob"};
  ChildProcess clients[2];
  const auto aliceStarted = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    const std::string me = dir + "/" + names[i];
    fs::create_directories(me);
    std::vector<std::string> argv = {"/usr/bin/env", "ZARVEL_DEBUG=1", "ZARVEL_DEBUG_LEVEL=1", kBin + "/tools/zarvel-cli",
                                     "--server", address, "--anonymous", names[i], "--channel", dir + "/../" + names[i] + ".wav",
                                     "--record", me, "--write-wav", "--write-log", "--intervals", i == 0 ? "16" : "14",
                                     "--boundary-log", me + "/boundaries.txt"};
    if (run.catchUp) argv.push_back("--catch-up-late-users");
    EXPECT_TRUE(clients[i].Start(net.In(static_cast<size_t>(i + 1), argv), true));
    // Half an interval apart, as in the jam on loopback. A clock starts once
    // its client has logged in, which over these links takes a while, the
    // same for both: bob starts half an interval (and whole ones) after
    // alice did, so that alice's boundaries fall halfway through his
    // intervals whatever the delay.
    if (i == 0) {
      EXPECT_TRUE(clients[0].WaitForErr("240 BPM, 4 BPI", 15000)) << clients[0].Log();
      // In milliseconds: half of std::chrono::seconds(1) is 0 s.
      const auto interval = std::chrono::milliseconds(1000);  // 4 beats at 240 BPM
      auto bobStarts = aliceStarted + interval / 2;
      while (bobStarts < std::chrono::steady_clock::now()) bobStarts += interval;
      std::this_thread::sleep_until(bobStarts);
    }
  }
  for (ChildProcess& c : clients) EXPECT_EQ(c.Wait(90000), 0) << c.Log();
  server.Stop();
  for (int i = 0; i < 2; ++i) {
    const std::string me = dir + "/" + names[i], other = dir + "/" + names[1 - i];
    std::ofstream(me + "/client.log") << clients[i].Log();
    out.heard[i] = testsupport::CheckJam(SessionOf(me), me + "/boundaries.txt", kBlock, SessionOf(other), me + "/client.log");
  }
  return out;
}

}  // namespace

TEST(DelayedLink, EveryIntervalArrivesAndIsHeardFromTheBoundary) {
  ac::ScratchDir scratch;
  Network net(scratch.Path());
  const std::string why = net.Start();
  if (!why.empty()) GTEST_SKIP() << why;
  // Noise, so that each interval's start matches the mix at one offset only.
  for (const char* name : {"alice", "bob"})
    ASSERT_EQ(ac::Run("sox -n -r 48000 -c 1 -b 16 " + scratch.File(std::string(name) + ".wav") + " synth " +
                      (name[0] == 'a' ? "7.3" : "5.9") + " whitenoise vol 0.3")
                  .exitCode,
              0);

  const LinkRun runs[] = {
      {80, 20, 0, false}, {150, 20, 0, false}, {250, 20, 0, false}, {80, 20, 1, false},
      {80, 20, 3, false}, {80, 20, 3, true},    {150, 20, 0, true},  {250, 20, 0, true},
  };
  std::string table =
      "delay ms  loss %  catch-up  | each side: heard, silent, never heard, late (lag above its least), worst onset, "
      "underruns\n";
  int run = 0;
  for (const LinkRun& r : runs) {
    SCOPED_TRACE(std::to_string(r.delay) + "±" + std::to_string(r.jitter) + " ms, " + std::to_string(r.loss) + " % loss" +
                 (r.catchUp ? ", catching up" : ""));
    ASSERT_TRUE(net.Shape(r.delay, r.jitter, r.loss));
    const Outcome o = Jam(net, scratch.File("run" + std::to_string(run++)), r);
    char row[200];
    std::snprintf(row, sizeof row, "%5d±%-3d %6d  %8s  |", r.delay, r.jitter, r.loss, r.catchUp ? "on" : "off");
    table += row;
    for (const testsupport::JamCheck& c : o.heard) {
      ASSERT_TRUE(c.ok);
      testsupport::PrintJamCheck(c, kBlock);
      // Heard at all means heard from the boundary, on every link.
      EXPECT_GE(c.heard, 8);
      EXPECT_EQ(c.beyondBlock, 0) << "worst onset " << c.worstOffset << " frames";
      EXPECT_EQ(c.notInMix, 0);
      EXPECT_EQ(c.spacingErrors, 0);
      const int least = c.lags.empty() ? 0 : *std::min_element(c.lags.begin(), c.lags.end());
      const int late = static_cast<int>(std::count_if(c.lags.begin(), c.lags.end(), [&](int lag) { return lag > least; }));
      std::snprintf(row, sizeof row, "  %2d %2d %2d %2d %4ld %3d", c.heard, c.silent, c.notArrived, late, c.worstOffset,
                    c.underruns);
      table += row;
      if (r.catchUp) {
        // A late interval costs one interval, never a lasting delay.
        for (int lag : c.lags) EXPECT_LE(lag, least + 1);
      } else {
        // Nothing is dropped: a late interval plays one boundary later, and
        // the user stays behind from there on.
        EXPECT_EQ(c.notArrived, 0);
        EXPECT_TRUE(std::is_sorted(c.lags.begin(), c.lags.end()));
      }
      if (r.delay <= 80 && r.loss == 0) {
        EXPECT_EQ(c.silent, 0);
        EXPECT_EQ(late, 0);
        EXPECT_EQ(c.underruns, 0);
      }
    }
    table += "\n";
  }
  std::printf("%s", table.c_str());
  RecordProperty("lateness", table);
}
