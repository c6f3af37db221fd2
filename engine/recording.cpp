// The session recording's files as the engine holds them: the work directory,
// the continuous recordings of the mix, and the clip log.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/intervalclient.h"
#include "engine/oggrecording.h"
#include "engine/sessionfiles.h"
#include "engine/wavfilewriter.h"
#include "net/random.h"

namespace engine {

namespace {

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Run, step 1: every mixed block waiting in m_outputQueue goes to the
// continuous OGG and WAV recordings and back to the queue's free pool. What
// the writers met on the way is noted here, on the run entry's thread.
void IntervalClient::RunOutputRecording() {
  WavFileWriter* wav = m_outputWav.get();
  DrainOutputQueue(m_outputQueue, *m_outputOggRecording, wav);
  if (wav) {
    if (wav != m_wavNoted) {
      m_wavNoted = wav;
      m_wavFileNoted = 1;
    }
    if (wav->FileNumber() != m_wavFileNoted && wav->IsOpen()) {
      m_wavFileNoted = wav->FileNumber();
      WriteLog(kClipLogWavFileFormat, FileName(wav->Path()).c_str(), static_cast<long long>(wav->FramesBeforeFile()));
    }
    if (wav->Error() != 0) NoteRecordingFailure(wav->ErrorPath(), wav->Error());
  }
  if (m_outputOggRecording->Error() != 0)
    NoteRecordingFailure(m_outputOggRecording->ErrorPath(), m_outputOggRecording->Error());
}

void IntervalClient::SetOutputWav(std::unique_ptr<WavFileWriter> writer) {
  // The audio thread only asks whether a recording runs; the blocks it
  // queued go to whichever writer is there at the next Run.
  m_outputWavActive.store(writer != nullptr, std::memory_order_relaxed);
  std::unique_ptr<WavFileWriter> old = std::exchange(m_outputWav, std::move(writer));
  if (old) {
    // Finishing writes the header once more, which can fail too.
    old->Finish();
    if (old->Error() != 0) NoteRecordingFailure(old->ErrorPath(), old->Error());
  }
  m_wavNoted = nullptr;
}

void IntervalClient::CloseRecordings() {
  SetOutputWav(nullptr);
  SetOggOutput(nullptr, 0, 0, 0);
}

void IntervalClient::SetWorkDir(const char* path) { m_workDir = PrepareWorkDir(path ? path : ""); }

void IntervalClient::SetOggOutput(OwnedFile file, int sampleRate, int channels, int kbps) {
  // The audio thread stops queueing for the old recording first; blocks it
  // already queued are drained into whichever recording runs at the next Run.
  m_outputOggActive.store(false, std::memory_order_relaxed);
  const int serial = file ? static_cast<int>(net::RandomInt()) : 0;
  m_outputOggRecording->SetOutput(std::move(file), sampleRate, channels, kbps, serial);
  m_outputOggActive.store(m_outputOggRecording->IsActive(), std::memory_order_relaxed);
  // The end of the stream just written may not have fitted.
  if (m_outputOggRecording->Error() != 0)
    NoteRecordingFailure(m_outputOggRecording->ErrorPath(), m_outputOggRecording->Error());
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
    m_logPath = isPath ? std::string(name) : m_workDir + name;
    opened = std::fopen(m_logPath.c_str(), "a+");
  }
  m_logWriting.reserve(kLogStaging);
  m_logTaken.Reserve(kLogStaging);
  FILE* old = nullptr;
  {
    platform::LockGuard lock(m_logLock);
    old = m_logFile;
    m_logFile = opened;
    m_logPending.Clear();
    m_logPending.Reserve(kLogStaging);
  }
  if (old) std::fclose(old);
}

void IntervalClient::WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  {
    // Formatted straight into the staging: its reserve keeps a line from
    // allocating, and a line is never cut.
    platform::LockGuard lock(m_logLock);
    if (m_logFile) m_logPending.AddFormatted(format, args);
  }
  va_end(args);
}

void IntervalClient::FlushLog() {
  // Every run entry (50 ms apart) empties the staging, so a session that ends
  // abnormally still leaves a clip log that says everything up to then.
  FILE* file = nullptr;
  {
    platform::LockGuard lock(m_logLock);
    if (!m_logFile || m_logPending.Empty()) return;
    file = m_logFile;
    m_logPending.Swap(m_logTaken);
  }
  // The lines become text here, on the run entry, never where they were
  // logged.
  m_logTaken.AppendText(m_logWriting);
  m_logTaken.Clear();
  // Written past stdio, so that what reached the file is known exactly.
  const int fd = fileno(file);
  const off_t start = ::lseek(fd, 0, SEEK_END);
  size_t done = 0;
  int error = 0;
  while (done < m_logWriting.size() && error == 0) {
    const ssize_t n = ::write(fd, m_logWriting.data() + done, m_logWriting.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0)
      error = ENOSPC;
    else if (errno != EINTR)
      error = errno;
  }
  if (error != 0) {
    // The log ends with its last whole line, and nothing more is added to
    // it: a later line after a gap would say the wrong thing.
    size_t whole = done;
    while (whole > 0 && m_logWriting[whole - 1] != '\n') --whole;
    if (start >= 0 && ::ftruncate(fd, start + static_cast<off_t>(whole)) != 0) {
      // Then a torn last line is all that is wrong with it.
    }
    NoteRecordingFailure(m_logPath, error);
    {
      platform::LockGuard lock(m_logLock);
      if (m_logFile == file) m_logFile = nullptr;
      m_logPending.Clear();
    }
    std::fclose(file);
  }
  m_logWriting.clear();
}

}  // namespace engine
