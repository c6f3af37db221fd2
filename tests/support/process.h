#pragma once
// Child processes for tests: started with arguments, their standard error
// readable line by line, stopped by process id. One implementation per
// system (process.cpp, process_win.cpp).
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The open-file limits the next Start gives its process (where the system
  // has such limits; Windows has none to set).
  void SetFileLimit(unsigned long long soft, unsigned long long hard) {
    m_fileLimitSoft = soft;
    m_fileLimitHard = hard;
    m_limitFiles = true;
  }

  // With mergeStdout, standard output goes into the same pipe as standard error.
  bool Start(const std::vector<std::string>& argv, bool mergeStdout = false);

  // The next line of standard error, or "" after timeoutMs / at its end.
  std::string ReadErrLine(int timeoutMs = 5000);
  // Reads standard error until a line contains `text`; false after timeoutMs.
  bool WaitForErr(const std::string& text, int timeoutMs = 5000) {
    for (;;) {
      const std::string line = ReadErrLine(timeoutMs);
      if (line.empty() && m_buffer.empty()) return false;
      if (line.find(text) != std::string::npos) return true;
    }
  }
  const std::string& Log() const { return m_log; }

  // Waits up to timeoutMs for the process to end by itself, reading what it
  // writes meanwhile; returns its exit status, or -1 (then it is stopped).
  int Wait(int timeoutMs);

  // Asks it to stop (SIGTERM, or what stands for it), then waits; returns
  // the exit status (or -1).
  int Stop();
  int Pid() const { return m_pid; }

 private:
  // A complete line from the buffer into the log, or false.
  bool TakeLine(std::string* line) {
    const size_t nl = m_buffer.find('\n');
    if (nl == std::string::npos) return false;
    *line = m_buffer.substr(0, nl);
    m_buffer.erase(0, nl + 1);
    m_log += *line + "\n";
    return true;
  }

  // Where the system names processes and pipes by handle.
  void Close();

  int m_pid = -1;
  int m_err = -1;
  void* m_process = nullptr;
  void* m_errPipe = nullptr;
  void* m_job = nullptr;  // ties the process to the test's lifetime
  bool m_limitFiles = false;
  unsigned long long m_fileLimitSoft = 0, m_fileLimitHard = 0;
  std::string m_buffer;
  std::string m_log;
};

}  // namespace testsupport
