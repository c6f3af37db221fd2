#include "engine/wavfilewriter.h"

#include <algorithm>
#include <cerrno>

#include "platform/pcm.h"
#include "platform/rawfile.h"

namespace engine {

namespace {

void PutLe(unsigned char* p, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// How much audio a crash may cost at most: the header's sizes are brought up
// to date whenever this much has been written since they were last.
constexpr int kHeaderRefreshSeconds = 2;

// All of data at offset (or at the file position when offset < 0); the bytes
// that made it are counted in *done, errno tells why the rest did not.
bool WriteAll(int fd, const unsigned char* data, size_t bytes, int64_t offset, size_t* done) {
  *done = 0;
  while (*done < bytes) {
    const int64_t n = offset < 0 ? platform::RawWrite(fd, data + *done, bytes - *done)
                                 : platform::RawWriteAt(fd, data + *done, bytes - *done, offset + static_cast<int64_t>(*done));
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    *done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string WavSeriesPath(const std::string& path, int n) {
  if (n <= 1) return path;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
  return path.substr(0, at) + "_" + std::to_string(n) + path.substr(at);
}

WavFileWriter::WavFileWriter(const std::string& path, int bits, int channels, int rate, bool append)
    : m_bits(bits), m_channels(channels < 2 ? 1 : 2), m_rate(rate), m_append(append), m_basePath(path) {
  Open(append);
}

WavFileWriter::~WavFileWriter() { Finish(); }

int64_t WavFileWriter::MaxDataBytes() const {
  const int64_t frame = FrameBytes();
  return (int64_t{0xFFFFFFFF} - kWavHeaderBytes) / frame * frame;
}

void WavFileWriter::Open(bool append) {
  m_path = WavSeriesPath(m_basePath, m_fileNumber);
  m_dataBytes = 0;
  m_headerCovers = -1;
  if (append) {
    m_fd = platform::RawOpen(m_path, platform::kRawReadWrite);
    const int64_t size = m_fd >= 0 ? platform::RawSize(m_fd) : -1;
    if (size >= 0) {
      // A stub shorter than a header gets one; whatever follows a header is
      // taken to be samples of the same format.
      m_dataBytes = size > kWavHeaderBytes ? size - kWavHeaderBytes : 0;
    } else if (m_fd >= 0) {
      platform::RawClose(m_fd);
      m_fd = -1;
    }
  }
  if (m_fd < 0) m_fd = platform::RawOpen(m_path, platform::kRawCreateTruncate);
  if (m_fd < 0) {
    // The first file missing is a session without this copy; a later one of
    // the series missing cuts a recording short, which the owner must hear of.
    if (m_fileNumber > 1 && m_error == 0) {
      m_error = errno;
      m_errorPath = m_path;
    }
    return;
  }
  if (platform::RawSeek(m_fd, kWavHeaderBytes + m_dataBytes, SEEK_SET) < 0 || !WriteHeader()) Fail(errno);
}

void WavFileWriter::Finish() {
  if (m_fd < 0) return;
  if (!WriteHeader() && m_error == 0) {
    m_error = errno;
    m_errorPath = m_path;
  }
  platform::RawClose(m_fd);
  m_fd = -1;
}

bool WavFileWriter::WriteHeader() {
  const unsigned length = static_cast<unsigned>(m_dataBytes + kWavHeaderBytes);
  const int width = m_bits / 8;
  unsigned char h[kWavHeaderBytes];
  std::copy_n("RIFF", 4, h);
  PutLe(h + 4, length - 8, 4);
  std::copy_n("WAVEfmt ", 8, h + 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);  // PCM, also for 24 bits
  PutLe(h + 22, static_cast<unsigned>(m_channels), 2);
  PutLe(h + 24, static_cast<unsigned>(m_rate), 4);
  PutLe(h + 28, static_cast<unsigned>(width * m_rate * m_channels), 4);
  PutLe(h + 32, static_cast<unsigned>(width * m_channels), 2);
  PutLe(h + 34, static_cast<unsigned>(m_bits / 8 * 8), 2);
  std::copy_n("data", 4, h + 36);
  PutLe(h + 40, length - kWavHeaderBytes, 4);
  size_t done = 0;
  if (!WriteAll(m_fd, h, sizeof h, 0, &done)) return false;
  m_headerCovers = m_dataBytes;
  return true;
}

bool WavFileWriter::WriteData(const unsigned char* data, size_t bytes) {
  size_t done = 0;
  const bool whole = WriteAll(m_fd, data, bytes, -1, &done);
  m_dataBytes += static_cast<int64_t>(done);
  if (!whole) Fail(errno);
  return whole;
}

void WavFileWriter::Fail(int error) {
  if (m_error == 0) {
    m_error = error;
    m_errorPath = m_path;
  }
  if (m_fd < 0) return;
  // What a short write left of its last frame goes, and the header is made
  // to say what remains. Both only shrink or overwrite, so a full disk still
  // takes them; should even that fail, the file is no worse than before.
  m_dataBytes -= m_dataBytes % FrameBytes();
  if (platform::RawTruncate(m_fd, kWavHeaderBytes + m_dataBytes)) WriteHeader();
  platform::RawClose(m_fd);
  m_fd = -1;
}

void WavFileWriter::WriteFrames(const float* const* channels, int frames) {
  if (m_fd < 0 || frames <= 0) return;
  const int width = m_bits == 16 ? 2 : 3;
  const int frameBytes = width * m_channels;
  unsigned char buf[4096 * 6];
  const int perChunk = static_cast<int>(sizeof buf) / frameBytes;
  for (int done = 0; done < frames;) {
    const int n = frames - done < perChunk ? frames - done : perChunk;
    for (int c = 0; c < m_channels; ++c)
      platform::FloatToPcm(channels[c] + done, buf + c * width, 8 * width, m_channels, n);
    const unsigned char* out = buf + n * frameBytes;
    done += n;
    for (const unsigned char* p = buf; p < out;) {
      const int64_t room = (MaxDataBytes() - m_dataBytes) / frameBytes * frameBytes;
      if (room <= 0) {
        // This file is full: it is finished for good and the next one of the
        // series takes over (an appended series may have later files full too).
        Finish();
        if (m_error != 0) return;
        m_framesBefore += m_dataBytes / frameBytes;
        ++m_fileNumber;
        Open(m_append);
        if (m_fd < 0) return;
        continue;
      }
      const size_t take = static_cast<size_t>(std::min<int64_t>(room, out - p));
      if (!WriteData(p, take)) return;
      p += take;
    }
    if (m_dataBytes - m_headerCovers >= int64_t{kHeaderRefreshSeconds} * m_rate * frameBytes && !WriteHeader()) {
      Fail(errno);
      return;
    }
  }
}

}  // namespace engine
