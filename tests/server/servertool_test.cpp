// zarvel-server's command line: its settings and the users-file helper.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>

#include "serverfixture.h"

using namespace servertest;

TEST(ServerTool, HashUserPrintsTheStoredForm) {
  // sha1("bob:secret"), computed independently with Python's hashlib.
  EXPECT_EQ(HashLine("bob", "secret", false), "bob 7f2566142c156d3258af39e84aed64a2a604605d user");
  EXPECT_EQ(HashLine("boss", "x", true).substr(0, 5), "boss ");
  // As in bob's line, a name, 40 hex digits and the role are split by spaces, so for boss the role
  // starts at 5 + 40 + 1 = 46; a shorter line makes substr throw, which fails the test.
  EXPECT_EQ(HashLine("boss", "x", true).substr(46), "admin");
}

TEST(ServerTool, HashUserRefusesAnEmptyPassword) {
  // A bare newline, no input at all and a lone CRLF must each count as empty.
  for (const char* input : {"printf '\\n'", "printf ''", "printf '\\r\\n'"}) {
    const auto r = audiocheck::Run(std::string(input) + " | " + kServer + " --hash-user bob");
    EXPECT_NE(r.exitCode, 0) << input;
    EXPECT_NE(r.output.find("zarvel-server: the password must not be empty"), std::string::npos) << input << ": " << r.output;
    // The role ends a stored line, so its absence shows that none was printed beside the error.
    EXPECT_EQ(r.output.find(" user"), std::string::npos) << input << ": " << r.output;
  }
}

TEST(ServerTool, HashUserDoesNotEchoThePasswordOnATerminal) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<std::string> words = kServerCommand;
    words.insert(words.end(), {"--hash-user", "bob"});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  std::string seen;
  auto readFor = [&](int ms) {
    char buf[512];
    for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, ms) > 0;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
  };
  readFor(500);  // the prompt, and echo turned off before we type
  ASSERT_EQ(::write(master, "secret\n", 7), 7);
  readFor(2000);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_NE(seen.find("bob 7f2566142c156d3258af39e84aed64a2a604605d user"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("secret"), std::string::npos) << seen;
}

TEST(ServerTool, HelpNamesEverySetting) {
  const auto r = audiocheck::Run(kServer + " --help");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* word : {"--topic-by admins|everyone", "topic_by", "allow_anonymous", "users_file"})
    EXPECT_NE(r.output.find(word), std::string::npos) << word << "\n" << r.output;
}
