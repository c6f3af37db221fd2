// The session recording's files as the engine holds them: the work directory,
// the continuous OGG recording of the mix, and the clip log.
#include <cstdarg>
#include <cstring>

#include "engine/intervalclient.h"
#include "net/random.h"

namespace engine {

void IntervalClient::SetWorkDir(const char* path) { m_workDir = PrepareWorkDir(path ? path : ""); }

void IntervalClient::SetOggOutput(FILE* file, int sampleRate, int channels, int kbps) {
  // The audio thread stops queueing for the old recording first; blocks it
  // already queued are drained into whichever recording runs at the next Run.
  m_outputOggActive.store(false, std::memory_order_relaxed);
  m_outputOggRecording.SetOutput(file, sampleRate, channels, kbps, file ? static_cast<int>(net::RandomInt()) : 0);
  m_outputOggActive.store(m_outputOggRecording.IsActive(), std::memory_order_relaxed);
}

void IntervalClient::SetLogFile(const char* name) {
  platform::LockGuard lock(m_logLock);
  if (m_logFile) {
    std::fclose(m_logFile);
    m_logFile = nullptr;
  }
  if (!name || !*name) return;
  // A name with a directory part is a path of its own; a bare name lives in
  // the session directory.
  const bool isPath = std::strpbrk(name, "\\/:") != nullptr;
  const std::string path = isPath ? std::string(name) : m_workDir + name;
  m_logFile = std::fopen(path.c_str(), "a+");
}

void IntervalClient::WriteLog(const char* format, ...) {
  platform::LockGuard lock(m_logLock);
  if (!m_logFile) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(m_logFile, format, args);
  va_end(args);
  m_logUnflushed = true;
}

void IntervalClient::FlushLog() {
  // Every run entry (50 ms apart) empties the buffer, so a session that ends
  // abnormally still leaves a clip log that says everything up to then.
  platform::LockGuard lock(m_logLock);
  if (m_logFile && m_logUnflushed) std::fflush(m_logFile);
  m_logUnflushed = false;
}

}  // namespace engine
