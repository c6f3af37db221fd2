// The session recording's files as the engine holds them: the work directory,
// the continuous OGG recording of the mix, and the clip log.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/intervalclient.h"
#include "engine/wavfilewriter.h"
#include "net/random.h"

namespace engine {

// Run, step 1: every mixed block waiting in m_outputQueue goes to the
// continuous OGG and WAV recordings and back to the queue's free pool.
void IntervalClient::RunOutputRecording() {
  DrainOutputQueue(m_outputQueue, m_outputOggRecording, m_outputWav.load(std::memory_order_relaxed));
}

void IntervalClient::CloseRecordings() {
  delete m_outputWav.exchange(nullptr);
  SetOggOutput(nullptr, 0, 0, 0);
}

void IntervalClient::SetWorkDir(const char* path) { m_workDir = PrepareWorkDir(path ? path : ""); }

void IntervalClient::SetOggOutput(FILE* file, int sampleRate, int channels, int kbps) {
  // The audio thread stops queueing for the old recording first; blocks it
  // already queued are drained into whichever recording runs at the next Run.
  m_outputOggActive.store(false, std::memory_order_relaxed);
  m_outputOggRecording.SetOutput(file, sampleRate, channels, kbps, file ? static_cast<int>(net::RandomInt()) : 0);
  m_outputOggActive.store(m_outputOggRecording.IsActive(), std::memory_order_relaxed);
}

namespace {
// Room kept for the lines logged between two run entries (a boundary with
// every channel playing writes a few kilobytes), so logging does not
// allocate on the audio thread.
constexpr size_t kLogStaging = 64 * 1024;
}  // namespace

void IntervalClient::SetLogFile(const char* name) {
  FlushLog();
  FILE* opened = nullptr;
  if (name && *name) {
    // A name with a directory part is a path of its own; a bare name lives
    // in the session directory.
    const bool isPath = std::strpbrk(name, "\\/:") != nullptr;
    const std::string path = isPath ? std::string(name) : m_workDir + name;
    opened = std::fopen(path.c_str(), "a+");
  }
  m_logWriting.reserve(kLogStaging);
  FILE* old = nullptr;
  {
    platform::LockGuard lock(m_logLock);
    old = m_logFile;
    m_logFile = opened;
    m_logPending.clear();
    m_logPending.reserve(kLogStaging);
  }
  if (old) std::fclose(old);
}

void IntervalClient::WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  {
    // Formatted straight into the staging: its reserve keeps the audio
    // thread's lines from allocating, and a line is never cut.
    platform::LockGuard lock(m_logLock);
    if (m_logFile) AppendClipLogLine(m_logPending, format, args);
  }
  va_end(args);
}

void IntervalClient::FlushLog() {
  // Every run entry (50 ms apart) empties the staging, so a session that ends
  // abnormally still leaves a clip log that says everything up to then.
  FILE* file = nullptr;
  {
    platform::LockGuard lock(m_logLock);
    if (!m_logFile || m_logPending.empty()) return;
    file = m_logFile;
    m_logPending.swap(m_logWriting);
  }
  std::fwrite(m_logWriting.data(), 1, m_logWriting.size(), file);
  std::fflush(file);
  m_logWriting.clear();
}

}  // namespace engine
