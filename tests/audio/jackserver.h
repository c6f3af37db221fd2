#pragma once
// A JACK server with the dummy driver, started for one test and stopped by
// its process id: the real-time paced device of machines without sound
// hardware. It becomes this process's default server, and ALSA's default PCM
// in a throw-away HOME is routed to it, so ALSA and JACK clients alike reach
// it and nothing else.
#include <jack/jack.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/tempdir.h"

class JackServer {
 public:
  // False when no server could be started (each try waits 10 s at most).
  // Starts are taken one at a time across processes, so that servers never
  // race each other for JACK's shared registry.
  bool Start(int sampleRate, int period) {
    const int lock = open("/tmp/zarvel-test-jackd.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lock >= 0) flock(lock, LOCK_EX);
    bool started = false;
    // JACK has room for only a few servers on one machine; one that finds
    // no room quits at once, and waits for a neighbouring test to finish.
    for (int attempt = 0; attempt < 40 && !started; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      started = StartOnce(sampleRate, period);
    }
    if (lock >= 0) close(lock);
    return started;
  }

 private:
  bool StartOnce(int sampleRate, int period) {
    m_name = "zarvel-test-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("HOME", m_home.Path().c_str(), 1);
    m_home.Write(".asoundrc", "pcm.!default { type plug slave.pcm \"jack\" }\n");
    const std::string rate = std::to_string(sampleRate), frames = std::to_string(period);
    m_pid = fork();
    if (m_pid == 0) {
      // A test that dies without cleaning up (a sanitizer abort) must not
      // leave its server running: JACK only has room for a few.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const std::string log = m_home.File("jackd.log");
      freopen(log.c_str(), "w", stdout);
      freopen(log.c_str(), "a", stderr);
      execlp("jackd", "jackd", "-n", m_name.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p", frames.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (m_pid < 0) return false;
    // The probes below fail until the server is up; their complaints are noise.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    for (int i = 0; i < 200; ++i) {
      jack_status_t status;
      jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
      if (probe) {
        jack_client_close(probe);
        return true;
      }
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();  // a server that never answered must not linger under that name
    return false;
  }

 public:
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    bool reaped = false;
    for (int i = 0; i < 100 && !(reaped = waitpid(m_pid, nullptr, WNOHANG) == m_pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Only a server not yet reaped is still ours to kill; a reaped id may
    // already belong to another process.
    if (!reaped) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
  }
  ~JackServer() { Stop(); }
  bool Running() const { return m_pid > 0; }
  const TempDir& Home() const { return m_home; }

 private:
  TempDir m_home;
  std::string m_name;
  pid_t m_pid = -1;
};
