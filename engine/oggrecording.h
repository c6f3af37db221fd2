#pragma once
// The continuous OGG recording of the mix: the file and its encoder, both
// present or both absent. Stopping (or destroying) a recording ends its
// stream and writes everything the encoder still holds, so a recording with
// no audio at all is still a complete, empty stream.
//
// The file only ever receives whole pages. When one cannot be written (a
// full disk), the recording ends there: the partial page is cut off and the
// last whole page is marked as the end of the stream in place, which needs no
// room on the disk; a stream whose headers did not all fit is removed, so an
// earlier stream in the same file stays as it was. The error is kept for the
// owner to report. Run-entry (GUI) thread only.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/vorbisencoder.h"
#include "engine/ownedfile.h"

namespace engine {

class OggRecording {
 public:
  OggRecording() = default;
  ~OggRecording() { SetOutput(nullptr, 0, 0, 0, 0); }
  OggRecording(const OggRecording&) = delete;
  OggRecording& operator=(const OggRecording&) = delete;

  // Ends any running recording and closes its file; with a file (opened by
  // the caller for appending, binary), starts a new stream on it.
  void SetOutput(OwnedFile file, int rate, int channels, int kbps, int serial);
  bool IsActive() const { return m_outputOgg != nullptr; }
  // One mixed block; right is used only by a two-channel recording.
  void WriteBlock(const float* left, const float* right, int frames);

  // The first failed write: errno and the file's path; 0 while none failed.
  int Error() const { return m_error; }
  const std::string& ErrorPath() const { return m_errorPath; }

 private:
  void WritePending();
  bool WritePage(const unsigned char* page, int bytes);
  void Fail(int error);
  void MarkLastPageEnd(int fd);

  OwnedFile m_outputOgg;
  std::unique_ptr<codec::VorbisStreamEncoder> m_outputOggEncoder;
  std::string m_path;
  bool m_failed = false;
  int64_t m_streamStart = 0;    // file offset at which this stream began
  int64_t m_end = 0;            // end of the last whole page written
  int64_t m_lastPageAt = -1;    // that page's offset
  int m_lastPageHeader = 0;     // and its header's length
  std::vector<unsigned char> m_lastPage;  // a copy, to end the stream with
  int m_packets = 0;            // packets completed in the pages written
  int m_error = 0;
  std::string m_errorPath;
};

}  // namespace engine
