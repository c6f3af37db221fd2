/*
 * Spreads a track's samples over 24-bit WAV files, going on in the next one when one is full. The
 * constructor opens the first file, Write fills it and moves on as needed, and Finish completes
 * the last. The first failure stays in m_error and stops later writes, so Finish still reports it.
 */
#include "tools/exporttrack.h"

#include <algorithm>
#include <cstring>

#include "engine/wavfilewriter.h"

namespace exporter {

namespace {

constexpr int kBits = 24;
constexpr int kSilenceFrames = 4096;
// The RIFF header's sizes count to 2^32 - 1, the 44 header bytes included.
constexpr int64_t kWavMostBytes = 0xFFFFFFFFLL;
constexpr int kHeaderBytes = 44;

}  // namespace

long PieceFrames(int channels, int rate, int64_t maxFileBytes) {
  const int64_t fileBytes = maxFileBytes > 0 ? std::min(maxFileBytes, kWavMostBytes) : kWavMostBytes;
  const int64_t frames = (fileBytes - kHeaderBytes) / (kBits / 8 * channels);
  // Rounds down to whole seconds: stereo at 48000 Hz with no limit fits 715827875 frames, cut to
  // 14913 × 48000 = 715824000. A limit under one second keeps its own count, but at least 1, since
  // with 0 Write would open one file after another without end.
  return static_cast<long>(frames >= rate ? frames / rate * rate : std::max<int64_t>(frames, 1));
}

std::string PieceName(const std::string& name, int n, const std::string& ext) {
  return engine::WavSeriesPath(name + ext, n);
}

TrackWriter::TrackWriter(const std::string& folder, const std::string& name, int channels, int rate, long pieceFrames)
    : m_folder(folder),
      m_name(name),
      m_channels(channels < 2 ? 1 : 2),
      m_rate(rate),
      m_pieceFrames(pieceFrames),
      m_silence(static_cast<size_t>(kSilenceFrames), 0.0f) {
  Open();
}

TrackWriter::~TrackWriter() = default;

bool TrackWriter::Open() {
  const TrackPiece* last = m_pieces.empty() ? nullptr : &m_pieces.back();
  TrackPiece piece;
  piece.file = PieceName(m_name, static_cast<int>(m_pieces.size()) + 1, ".wav");
  piece.first = last ? last->first + last->frames : 0;
  const std::string path = m_folder + "/" + piece.file;
  m_writer = std::make_unique<engine::WavFileWriter>(path, kBits, m_channels, m_rate, false);
  if (!m_writer->IsOpen()) {
    m_error = "cannot create " + path;
    m_writer.reset();
    return false;
  }
  // Listed only once the file is open, so Pieces() names no file that could not be created.
  m_pieces.push_back(piece);
  return true;
}

bool TrackWriter::Close() {
  // After a failed Open or an earlier Close there is no writer, and the earlier result is given
  // again.
  if (!m_writer) return m_error.empty();
  m_writer->Finish();
  if (m_writer->Error() != 0 && m_error.empty())
    m_error = "could not write all of " + m_writer->ErrorPath() + ": " + std::strerror(m_writer->Error());
  m_writer.reset();
  return m_error.empty();
}

bool TrackWriter::Write(const float* const* planes, int planeCount, long frames) {
  for (long done = 0; done < frames;) {
    if (!m_writer || !m_error.empty()) return false;
    TrackPiece& piece = m_pieces.back();
    // Checked before writing, so a track that ends exactly at the limit gets no empty file after
    // it. The loop then starts over because Open adds to m_pieces, which can leave `piece`
    // dangling.
    if (piece.frames == m_pieceFrames) {
      if (!Close() || !Open()) return false;
      continue;
    }
    const long n = std::min({frames - done, m_pieceFrames - piece.frames, 1L << 20});
    const float* out[2] = {planes[0] + done, planes[planeCount > 1 && m_channels > 1 ? 1 : 0] + done};
    m_writer->WriteFrames(out, static_cast<int>(n));
    if (m_writer->Error() != 0) {
      m_error = "could not write all of " + m_writer->ErrorPath() + ": " + std::strerror(m_writer->Error());
      return false;
    }
    piece.frames += n;
    done += n;
  }
  return true;
}

bool TrackWriter::WriteSilence(long frames) {
  const float* planes[1] = {m_silence.data()};
  for (long left = frames; left > 0; left -= kSilenceFrames)
    if (!Write(planes, 1, std::min<long>(left, kSilenceFrames))) return false;
  return true;
}

bool TrackWriter::Finish() { return Close(); }

}  // namespace exporter
