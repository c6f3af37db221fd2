#pragma once
// One exported track on disk. A WAV file's sizes are 32-bit, so a track that
// would pass 4 GiB goes on in the next file of a series, "NAME_2.wav",
// "NAME_3.wav", ... as the recorder's own WAV files do; each file but the
// last holds a whole number of seconds, so that its place in a project is an
// exact time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class WavFileWriter;
}

namespace exporter {

// The frames one file of a track holds at most, given the most bytes a file
// may take (0: as many as a WAV file can).
long PieceFrames(int channels, int rate, int64_t maxFileBytes);

// The name of the n-th file (from 1) of the track named `name`, with `ext`.
std::string PieceName(const std::string& name, int n, const std::string& ext);

struct TrackPiece {
  std::string file;  // inside the folder
  long first = 0;    // the track frame its first frame is
  long frames = 0;
};

class TrackWriter {
 public:
  // 24-bit files named after `name` in `folder`, pieceFrames frames each at
  // most; channels 1 or 2.
  TrackWriter(const std::string& folder, const std::string& name, int channels, int rate, long pieceFrames);
  ~TrackWriter();
  TrackWriter(const TrackWriter&) = delete;
  TrackWriter& operator=(const TrackWriter&) = delete;

  int Channels() const { return m_channels; }
  // Planar frames; a mono source on a stereo track goes to both sides, a
  // stereo one on a mono track gives its first channel. False once a write
  // or a file failed.
  bool Write(const float* const* planes, int planeCount, long frames);
  bool WriteSilence(long frames);
  // Completes the last file; false when anything failed, with Error() saying
  // what.
  bool Finish();
  const std::string& Error() const { return m_error; }
  const std::vector<TrackPiece>& Pieces() const { return m_pieces; }

 private:
  bool Open();
  bool Close();

  std::string m_folder, m_name;
  int m_channels, m_rate;
  long m_pieceFrames;
  std::unique_ptr<engine::WavFileWriter> m_writer;
  std::vector<TrackPiece> m_pieces;
  std::vector<float> m_silence;
  std::string m_error;
};

}  // namespace exporter
