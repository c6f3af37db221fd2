#pragma once
// One interval stream being written to its interval file as its pieces
// arrive. A remote interval's download starts the interval's playback once
// enough is on disk (or at the end); a local channel uses the same record
// only as the writer of its own interval files, with no playback to start.
//
// Run-entry (GUI) thread only.
#include <cstdint>
#include <cstdio>
#include <string>

#include "net/channelguid.h"

namespace engine {

class IntervalClient;

class IntervalDownload {
 public:
  IntervalDownload() = default;
  // Closes the file, then starts the playback if it has not started yet.
  ~IntervalDownload();
  IntervalDownload(const IntervalDownload&) = delete;
  IntervalDownload& operator=(const IntervalDownload&) = delete;

  // Closes any open file (starting nothing while m_channel is -1), then
  // creates the interval file of m_guid in the engine's work directory with
  // the extension of `fourcc`. A file that cannot be created stays closed
  // and the data is dropped.
  void OpenForWriting(IntervalClient* engine, uint32_t fourcc);
  // Appends and flushes, so that a playback reading the file with its own
  // handle sees the bytes at once; then perhaps starts the playback.
  void Write(const void* data, int length);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }
  // Starts the interval's playback on m_userName's channel m_channel: at the
  // end (finished), or before it once more than m_prebuffer bytes are on
  // disk. At most once per download.
  void TryStartPlayback(bool finished);

  int64_t m_lastActivity = 0;  // network seconds
  net::ChannelGuid m_guid;
  int m_channel = -1;  // -1: no playback (started already, or never to be)
  std::string m_userName;
  int m_prebuffer = 0;  // 0: only when complete
  uint32_t m_fourcc = 0;
  IntervalClient* m_engine = nullptr;
  FILE* m_file = nullptr;
};

}  // namespace engine
