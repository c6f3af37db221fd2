#include "engine/oggrecording.h"

#include <fcntl.h>
#include <ogg/ogg.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace engine {

namespace {

constexpr int kPageHeaderFixed = 27;  // up to the segment table
constexpr unsigned char kEndOfStreamFlag = 0x04;

}  // namespace

void OggRecording::SetOutput(OwnedFile file, int rate, int channels, int kbps, int serial) {
  if (m_outputOgg) {
    if (!m_failed && m_outputOggEncoder && m_outputOggEncoder->SetupError() == 0) {
      m_outputOggEncoder->Finish();
      WritePending();
    }
    m_outputOgg.reset();
  }
  m_outputOggEncoder.reset();
  if (!file) return;
  // The caller keeps the name; the file itself still knows it, for the report
  // of a failed write.
  std::error_code ec;
  const int fd = fileno(file.get());
  m_path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
  if (ec) m_path = "output.ogg";
  const off_t end = ::lseek(fd, 0, SEEK_END);
  m_streamStart = m_end = end < 0 ? 0 : end;
  m_lastPageAt = -1;
  m_lastPageHeader = 0;
  m_lastPage.clear();
  m_packets = 0;
  m_failed = false;
  // The header pages reach the file with the first block (or at the stop).
  m_outputOggEncoder = std::make_unique<codec::VorbisStreamEncoder>(rate, channels, kbps, serial);
  m_outputOgg = std::move(file);
}

void OggRecording::WriteBlock(const float* left, const float* right, int frames) {
  if (!m_outputOgg || !m_outputOggEncoder || m_failed) return;
  if (m_outputOggEncoder->SetupError() == 0) {
    const float* ch[2] = {left, right};
    m_outputOggEncoder->Encode(ch, frames);
  }
  WritePending();
}

void OggRecording::WritePending() {
  codec::VorbisStreamEncoder& e = *m_outputOggEncoder;
  const unsigned char* p = e.Output();
  int left = e.OutputAvailable();
  // The encoder holds whole pages; each goes out on its own, so the file
  // knows where every one of them ends.
  while (!m_failed && left >= kPageHeaderFixed && left >= kPageHeaderFixed + p[26]) {
    const int segments = p[26];
    const int header = kPageHeaderFixed + segments;
    int bytes = header;
    int packets = 0;
    for (int i = 0; i < segments; ++i) {
      bytes += p[kPageHeaderFixed + i];
      packets += p[kPageHeaderFixed + i] < 255;
    }
    if (bytes > left || !WritePage(p, bytes)) break;
    m_packets += packets;
    m_lastPageAt = m_end;
    m_lastPageHeader = header;
    m_lastPage.assign(p, p + bytes);
    m_end += bytes;
    p += bytes;
    left -= bytes;
  }
  // After a failure nothing more reaches the file, and the encoder's buffer
  // must not grow for the rest of the session.
  e.TakeOutput(m_failed ? e.OutputAvailable() : e.OutputAvailable() - left);
  e.CompactOutput();
}

bool OggRecording::WritePage(const unsigned char* page, int bytes) {
  const int fd = fileno(m_outputOgg.get());
  for (int done = 0; done < bytes;) {
    const ssize_t n = ::write(fd, page + done, static_cast<size_t>(bytes - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n == 0 ? ENOSPC : errno);
      return false;
    }
    done += static_cast<int>(n);
  }
  return true;
}

void OggRecording::Fail(int error) {
  if (m_error == 0) {
    m_error = error;
    m_errorPath = m_path;
  }
  m_failed = true;
  const int fd = fileno(m_outputOgg.get());
  // Only shrinking and overwriting from here: a full disk allows both.
  if (m_packets >= 3) {
    if (::ftruncate(fd, m_end) == 0) MarkLastPageEnd(fd);
  } else if (::ftruncate(fd, m_streamStart) == 0) {
    m_end = m_streamStart;  // its headers are not all there: no stream at all
  }
}

void OggRecording::MarkLastPageEnd(int fd) {
  std::vector<unsigned char>& page = m_lastPage;
  page[5] |= kEndOfStreamFlag;
  ogg_page view{page.data(), m_lastPageHeader, page.data() + m_lastPageHeader,
                static_cast<long>(page.size()) - m_lastPageHeader};
  ogg_page_checksum_set(&view);
  // The caller opened the file for appending, which would put this write at
  // the end whatever its offset.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0) return;
  ssize_t n;
  do {
    n = ::pwrite(fd, page.data(), static_cast<size_t>(m_lastPageHeader), m_lastPageAt);
  } while (n < 0 && errno == EINTR);
}

}  // namespace engine
