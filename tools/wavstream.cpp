/*
 * Turns a WAV file into an endless run of mono samples through one small buffer. Open walks the
 * chunks, checks the format and works out the frame size and data range that the rest relies on,
 * so Next is to be called only after Open returned true. Next takes one frame per call and
 * averages its channels; when the buffer is used up, Refill reads on or goes back to the start.
 */
#include "tools/wavstream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files.h"

namespace cli {
namespace {

// Frames read at a time: a few blocks' worth, so the reads stay rare and the
// buffer small whatever the file's length.
constexpr size_t kPieceFrames = 4096;

// The top byte is made unsigned before the shift, since as an int a value of 0x80 or more would
// run into the sign bit.
uint32_t LE32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t LE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool ReadAt(FILE* f, int64_t at, void* out, size_t n) {
  return ::fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

}  // namespace

WavStream::~WavStream() {
  if (m_file) std::fclose(m_file);
}

bool WavStream::Open(const std::string& path, std::string* error) {
  bool notRegular = false;
  m_file = platform::OpenRegularFile(path, &notRegular);
  if (!m_file) {
    *error = notRegular ? path + " is not a regular file" : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(::fileno(m_file), &st) != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const int64_t fileSize = st.st_size;
  unsigned char riff[12];
  if (!ReadAt(m_file, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    *error = path + " is not a WAV file";
    return false;
  }
  int format = 0;
  bool haveData = false;
  for (int64_t at = 12; at + 8 <= fileSize;) {
    unsigned char head[8];
    if (!ReadAt(m_file, at, head, sizeof head)) break;
    const uint32_t size = LE32(head + 4);
    const int64_t body = at + 8;
    const int64_t avail = fileSize - body;
    if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
      unsigned char fmt[26] = {};
      // 26 bytes reach the first two of the extensible sub-format, which hold the real format
      // code. A shorter chunk leaves 0xFFFE in place, and the file is refused below.
      const size_t want = size >= 26 && avail >= 26 ? 26 : 16;
      if (!ReadAt(m_file, body, fmt, want)) break;
      format = LE16(fmt);
      m_channels = LE16(fmt + 2);
      m_rate = static_cast<int>(LE32(fmt + 4));
      m_bits = LE16(fmt + 14);
      if (format == 0xFFFE && want == 26) format = LE16(fmt + 24);  // extensible
    } else if (std::memcmp(head, "data", 4) == 0) {
      m_dataStart = body;
      // A file cut short plays what it has.
      m_dataBytes = size < avail ? size : static_cast<uint64_t>(avail);
      haveData = true;
      break;
    }
    // Chunks are padded to an even length that their size leaves out: one of 5 bytes at 12 has its
    // body at 20 and the next chunk at 26.
    at = body + size + (size & 1);
  }
  const bool pcm = format == 1 && (m_bits == 8 || m_bits == 16 || m_bits == 24 || m_bits == 32);
  m_float = format == 3 && m_bits == 32;
  if (!haveData || m_channels < 1 || m_channels > 64 || m_rate < 1000 || m_rate > 384000 || !(pcm || m_float)) {
    *error = path + ": only PCM (8-32 bit) or 32-bit float WAV files are supported";
    return false;
  }
  m_frameBytes = static_cast<size_t>(m_channels) * static_cast<size_t>(m_bits / 8);
  // A trailing part of a frame is dropped: 1003 bytes of 4-byte frames count as 1000. Refill
  // relies on this to ask for whole frames only.
  m_dataBytes -= m_dataBytes % m_frameBytes;
  if (m_dataBytes == 0) {
    *error = path + " holds no audio";
    return false;
  }
  m_buffer.resize(kPieceFrames * m_frameBytes);
  m_dataPos = m_dataBytes;  // the first read starts at the beginning
  return true;
}

// Makes two attempts, because the first may hit the end of a file that has shrunk, and the second
// then reads from the start. If that gives no whole frame either, there is nothing left to play.
bool WavStream::Refill() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (m_dataPos >= m_dataBytes) {
      if (::fseeko(m_file, static_cast<off_t>(m_dataStart), SEEK_SET) != 0) return false;
      m_dataPos = 0;
    }
    const uint64_t left = m_dataBytes - m_dataPos;
    const size_t want = left < m_buffer.size() ? static_cast<size_t>(left) : m_buffer.size();
    const size_t got = std::fread(m_buffer.data(), 1, want, m_file);
    const size_t whole = got - got % m_frameBytes;
    if (whole > 0) {
      m_dataPos += whole;
      m_bufferAt = 0;
      m_bufferLength = whole;
      return true;
    }
    // Shorter than it was: this pass ends here, the next starts over.
    std::clearerr(m_file);
    m_dataPos = m_dataBytes;
  }
  return false;
}

float WavStream::Next() {
  if (m_exhausted || !m_file) return 0.0f;
  if (m_bufferAt >= m_bufferLength && !Refill()) {
    m_exhausted = true;
    return 0.0f;
  }
  const unsigned char* frame = m_buffer.data() + m_bufferAt;
  m_bufferAt += m_frameBytes;
  const size_t sampleBytes = static_cast<size_t>(m_bits / 8);
  double sum = 0;
  for (int c = 0; c < m_channels; ++c) {
    const unsigned char* p = frame + static_cast<size_t>(c) * sampleBytes;
    double v = 0;
    if (m_float) {
      float x;
      std::memcpy(&x, p, 4);
      // A single NaN or infinity would otherwise spoil the mean of the whole frame.
      v = std::isfinite(x) ? x : 0.0f;
    } else if (m_bits == 8) {
      v = (p[0] - 128) / 128.0;
    } else if (m_bits == 16) {
      v = static_cast<int16_t>(LE16(p)) / 32768.0;
    } else if (m_bits == 24) {
      // The three bytes go into the top of 32 bits, so the sign bit falls into place: 00 00 40
      // becomes 0x40000000, which gives 0.5.
      v = static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) / 2147483648.0;
    } else {
      v = static_cast<int32_t>(LE32(p)) / 2147483648.0;
    }
    sum += v;
  }
  return static_cast<float>(sum / m_channels);
}

}  // namespace cli
