#pragma once
// PCM WAV file written as audio arrives. The header is valid from the start
// and its sizes are brought up to date every two seconds of audio, so a
// process that dies mid-recording leaves a file every reader opens, short of
// at most its last two seconds; finalisation makes it exact. Reopening a file
// in append mode continues it under one header.
//
// The 32-bit size fields cannot describe 4 GiB: a file that would grow past
// that is closed with a correct header and the recording goes on in the next
// file of its series, "NAME_2.wav", "NAME_3.wav", ...
//
// A write that fails (a full disk) ends the recording: the file is cut back
// to whole frames, its header made to cover exactly what is on disk, and the
// error kept for the owner to report. Used by one thread (the run entry's)
// only. A file that cannot be created leaves the writer closed and silent.
#include <cstdint>
#include <string>

namespace engine {

// The header's size: a file no longer than this holds no audio.
inline constexpr int kWavHeaderBytes = 44;

class WavFileWriter {
 public:
  // bits 24 or 16; channels below 2 give a mono file, otherwise stereo.
  WavFileWriter(const std::string& path, int bits, int channels, int rate, bool append);
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int Channels() const { return m_channels; }
  // Planar input: channels[c] points at `frames` samples of channel c.
  void WriteFrames(const float* const* channels, int frames);
  // Completes the header and closes the file; destruction does it too.
  void Finish();

  // The file being written now, its number in the series (1 for the path the
  // writer was made with) and how many frames the earlier ones hold.
  const std::string& Path() const { return m_path; }
  int FileNumber() const { return m_fileNumber; }
  int64_t FramesBeforeFile() const { return m_framesBefore; }

  // The first failed write: errno and the file's path; 0 while none failed.
  int Error() const { return m_error; }
  const std::string& ErrorPath() const { return m_errorPath; }

  // The most data one file takes: whole frames, the file below 4 GiB.
  int64_t MaxDataBytes() const;

 private:
  void Open(bool append);
  // The header for what is on disk now; false (errno set) when it failed.
  bool WriteHeader();
  bool WriteData(const unsigned char* data, size_t bytes);
  void Fail(int error);
  int FrameBytes() const { return m_bits / 8 * m_channels; }

  int m_fd = -1;
  int m_bits;
  int m_channels;
  int m_rate;
  bool m_append;
  std::string m_basePath;
  std::string m_path;
  int m_fileNumber = 1;
  int64_t m_framesBefore = 0;
  int64_t m_dataBytes = 0;       // on disk after the header
  int64_t m_headerCovers = -1;   // data bytes the header on disk states
  int m_error = 0;
  std::string m_errorPath;
};

// The n-th file of a WAV series: the path itself for 1, else "_n" before its
// ".wav" (or at its end when it has none).
std::string WavSeriesPath(const std::string& path, int n);

}  // namespace engine
