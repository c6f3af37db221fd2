// The remembered password in a real Secret Service: a D-Bus session bus and
// a keyring daemon of this test's own, unlocked with a test password, in a
// scratch home. Skipped, saying why, where they cannot be started.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/secret.h"
#include "platform/secretservice.h"
#include "toolkit/scratchdir.h"

extern char** environ;

using namespace platform;

namespace {

// A child process started with args, standard input from a pipe whose
// writing end is returned in *input when input is given.
pid_t Spawn(const std::vector<std::string>& args, int* input = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  if (input && pipe(pipeFds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pipeFds[0] >= 0) close(pipeFds[0]);
  if (input) *input = pipeFds[1];
  return pid;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool Exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

bool SecretsNameOwned() {
  const std::string command =
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "
      "string:org.freedesktop.secrets 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out.find("boolean true") != std::string::npos;
}

// The bus has no service files: nothing is started behind the test's back,
// and once the daemon is gone nobody answers for the Secret Service.
class PrivateKeyring {
 public:
  explicit PrivateKeyring(const ScratchDir& dir) {
    const std::string bus = dir.File("bus");
    ScratchDir::Write(dir.File("bus.conf"),
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" + bus + "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    for (const char* sub : {"home", "data", "run", "config"}) std::filesystem::create_directories(dir.File(sub));
    chmod(dir.File("run").c_str(), 0700);
    setenv("HOME", dir.File("home").c_str(), 1);
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.File("run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    m_bus = Spawn({"dbus-daemon", "--config-file=" + dir.File("bus.conf"), "--nofork"});
    if (m_bus <= 0 || !WaitFor([&] { return PathExists(bus); }) || Exited(m_bus)) {
      m_why = "no D-Bus session bus could be started (dbus-daemon)";
      return;
    }
    int input = -1;
    m_keyring = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, &input);
    if (input >= 0) {
      const char kUnlock[] = "test-keyring-password";
      (void)!write(input, kUnlock, sizeof kUnlock - 1);
      close(input);
    }
    if (m_keyring <= 0 || !WaitFor(SecretsNameOwned)) m_why = "no Secret Service could be started (gnome-keyring-daemon)";
  }
  ~PrivateKeyring() {
    // The process keeps running after the bus is gone: libsecret lets go of
    // its service, and the shared connection must not end the process.
    secret_service_disconnect();
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(c, FALSE);
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    StopKeyring();
    Stop(m_bus);
  }
  const std::string& Unavailable() const { return m_why; }
  void StopKeyring() {
    Stop(m_keyring);
    secret_service_disconnect();
    WaitFor([] { return !SecretsNameOwned(); });
  }

 private:
  template <typename Done>
  static bool WaitFor(Done done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  pid_t m_bus = -1, m_keyring = -1;
  std::string m_why;
};

// The process finds its settings folder once; when an earlier test of the
// same process removed it, it is made again.
std::string SettingsFolderOfThisRun() {
  const std::string folder = GetSettingsFolder();
  CreateFolderWithParents(folder, 0700);
  return folder;
}

TEST(SecretService, TheRememberedPasswordLivesInTheKeyringAndEitherFormIsRead) {
  ScratchDir dir;
  PrivateKeyring keyring(dir);
  if (!keyring.Unavailable().empty()) GTEST_SKIP() << keyring.Unavailable();
  const std::string folder = SettingsFolderOfThisRun();

  // Stored in the keyring: the settings hold only a reference to the item,
  // and no key file is made.
  std::string stored;
  ASSERT_TRUE(ProtectForCurrentUser("correct horse", stored));
  EXPECT_EQ(stored, "zvss1:");
  EXPECT_EQ(stored.find("correct"), std::string::npos);
  EXPECT_TRUE(IsProtectedText(stored));
  EXPECT_FALSE(PathExists(folder + "/zarvel.key"));
  EXPECT_TRUE(PathExists(dir.File("data/keyrings/login.keyring")));
  std::string plain;
  EXPECT_EQ(UnprotectForCurrentUser(stored, plain), kUnprotectOk);
  EXPECT_EQ(plain, "correct horse");

  // A new value replaces the folder's item; another folder has none.
  std::string next;
  ASSERT_TRUE(ProtectForCurrentUser("battery staple", next));
  EXPECT_EQ(UnprotectForCurrentUser(next, plain), kUnprotectOk);
  EXPECT_EQ(plain, "battery staple");
  EXPECT_EQ(UnprotectForCurrentUser("zvss1:trailing", plain), kUnprotectRejected);
  EXPECT_EQ(SecretServiceLookup(dir.File("other/Zarvel"), plain), kSecretServiceRefused);
  EXPECT_EQ(plain, "");

  // A value written under the key file before is still read.
  std::string sealed;
  ASSERT_TRUE(ProtectText(folder, "older", sealed));
  EXPECT_EQ(UnprotectForCurrentUser(sealed, plain), kUnprotectOk);
  EXPECT_EQ(plain, "older");

  // Once no Secret Service answers, the key file serves, the keyring's
  // value says why it cannot be read, and the key file's value still opens.
  keyring.StopKeyring();
  EXPECT_EQ(UnprotectForCurrentUser(next, plain), kUnprotectNoKeyring);
  EXPECT_EQ(plain, "");
  std::string fallback;
  ASSERT_TRUE(ProtectForCurrentUser("tr0ub4dor", fallback));
  EXPECT_EQ(fallback.rfind("zvsec1:", 0), 0u) << fallback;
  EXPECT_EQ(UnprotectForCurrentUser(fallback, plain), kUnprotectOk);
  EXPECT_EQ(plain, "tr0ub4dor");
}

// Without a session bus nothing is launched and the key file serves at once.
TEST(SecretService, WithoutASessionBusTheKeyFileServes) {
  ScratchDir dir;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  SettingsFolderOfThisRun();
  std::string stored, plain;
  ASSERT_TRUE(ProtectForCurrentUser("hunter2", stored));
  EXPECT_EQ(stored.rfind("zvsec1:", 0), 0u) << stored;
  EXPECT_EQ(UnprotectForCurrentUser(stored, plain), kUnprotectOk);
  EXPECT_EQ(plain, "hunter2");
  EXPECT_EQ(UnprotectForCurrentUser("zvss1:", plain), kUnprotectNoKeyring);
}

}  // namespace
