/*
 * Runs a child process on Windows and collects what it writes to standard error. Start stores the
 * handles of the process, its pipe and its job; ReadErrLine polls the pipe into m_buffer, from
 * which TakeLine moves whole lines to the log. Wait and Stop keep reading while the process runs,
 * then fetch its exit code and call Close, whose reset of m_pid makes a later Stop return at once.
 */
#include "support/process.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/console.h"
#include "platform/widetext_win.h"

namespace testsupport {
namespace {

HANDLE Pipe(void* handle) { return static_cast<HANDLE>(handle); }

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv, bool mergeStdout) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return false;
  // CreatePipe made both ends inheritable; the child must get the write end only.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = mergeStdout ? nullptr
                           : CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdError = writeEnd;
  si.hStdOutput = mergeStdout ? writeEnd : nul;
  std::wstring command;
  for (const std::string& a : argv) command += (command.empty() ? L"" : L" ") + platform::CommandLineWord(platform::WideFromUtf8(a));
  PROCESS_INFORMATION pi{};
  // Suspended, so that the process runs no code before it is put in the job; a process it started
  // earlier would stay outside.
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                      nullptr, &si, &pi) != 0;
  // The pipe ends only when its last writer closes; with this copy left open, ReadErrLine would
  // wait out its timeout after the child had gone.
  CloseHandle(writeEnd);
  if (nul && nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  // A test that dies takes its peer along: the job ends with the last handle.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job, pi.hProcess);
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  m_process = pi.hProcess;
  m_job = job;
  m_err = 1;
  m_errPipe = readEnd;
  m_pid = static_cast<int>(pi.dwProcessId);
  return true;
}

// Buffered lines come first, so they are still returned after the pipe has ended. The deadline
// counts only while the pipe is empty: a timeout of 0 takes what is already there.
std::string ChildProcess::ReadErrLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (std::string line;;) {
    if (TakeLine(&line)) return line;
    if (!m_errPipe) return "";
    // Anonymous pipes cannot be waited on here: look, then pause.
    DWORD waiting = 0;
    if (!PeekNamedPipe(Pipe(m_errPipe), nullptr, 0, nullptr, &waiting, nullptr)) return "";
    if (waiting == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    char buf[4096];
    DWORD n = 0;
    if (!ReadFile(Pipe(m_errPipe), buf, sizeof buf, &n, nullptr) || n == 0) return "";
    // The C library here writes its line ends as CR LF.
    for (DWORD i = 0; i < n; ++i) {
      if (buf[i] != '\r') m_buffer += buf[i];
    }
  }
}

int ChildProcess::Wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (WaitForSingleObject(Pipe(m_process), 0) == WAIT_OBJECT_0) {
      while (!ReadErrLine(50).empty()) {
      }
      DWORD code = 0;
      GetExitCodeProcess(Pipe(m_process), &code);
      Close();
      return static_cast<int>(code);
    }
    // Emptying the pipe keeps a talkative child from blocking on a full one; TakeLine has already
    // logged the line dropped here.
    ReadErrLine(20);
  }
  Stop();
  return -1;
}

int ChildProcess::Stop() {
  if (m_pid <= 0) return -1;
  platform::RequestStop(m_pid);
  // What it writes on its way out belongs to its log.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (WaitForSingleObject(Pipe(m_process), 0) != WAIT_OBJECT_0 && std::chrono::steady_clock::now() < deadline) {
    ReadErrLine(20);
  }
  if (WaitForSingleObject(Pipe(m_process), 0) != WAIT_OBJECT_0) TerminateProcess(Pipe(m_process), 1);
  // TerminateProcess only starts the ending, so the exit code has to wait for this; a process
  // ended that way gives 1.
  WaitForSingleObject(Pipe(m_process), INFINITE);
  while (!ReadErrLine(0).empty()) {
  }
  // A last piece without a line end cannot leave m_buffer through TakeLine.
  m_log += m_buffer;
  m_buffer.clear();
  DWORD code = 0;
  GetExitCodeProcess(Pipe(m_process), &code);
  Close();
  return static_cast<int>(code);
}

void ChildProcess::Close() {
  if (m_errPipe) CloseHandle(Pipe(m_errPipe));
  if (m_process) CloseHandle(Pipe(m_process));
  // Closing the last job handle also ends whatever still runs in the job.
  if (m_job) CloseHandle(Pipe(m_job));
  m_errPipe = m_process = m_job = nullptr;
  m_pid = -1;
  m_err = -1;
}

}  // namespace testsupport
