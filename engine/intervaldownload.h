#pragma once
// One interval stream as its pieces arrive. A remote interval's download
// keeps the stream in memory, shared with the interval's playback, which it
// starts once enough has arrived (or at the end); the interval file it
// writes on the side is only the recording copy, and a copy that cannot be
// written costs the recording, never the hearing. A local channel uses the
// same record only as the writer of its own interval files, with no stream
// and no playback.
//
// Run-entry (GUI) thread only.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/intervalstream.h"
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
  // the extension of `fourcc`. An existing file is never opened: an interval
  // once stored stays as it is. Returns 0, or the errno of the failure
  // (EEXIST for a file that is there already). A failure other than EEXIST
  // is the engine's recording failure.
  int OpenForWriting(IntervalClient* engine, uint32_t fourcc);
  // Appends to the stream (when there is one) and to the file (when open:
  // a stream's copy once kFileRun bytes are waiting, other bytes through
  // stdio's buffer); then perhaps starts the playback. False when the
  // stream could not take the bytes.
  bool Write(const void* data, int length);
  // Writes what the file still lacks and closes it.
  void Close();
  bool IsOpen() const { return m_file != nullptr; }
  // Given up: no playback starts from it, and its file is deleted.
  void Abandon();
  // Starts the interval's playback on m_userName's channel m_channel: at the
  // end (finished), or before it once more than m_prebuffer bytes have
  // arrived. At most once per download.
  void TryStartPlayback(bool finished);

  int64_t m_lastActivity = 0;  // network seconds
  net::ChannelGuid m_guid;
  int m_channel = -1;  // -1: no playback (started already, or never to be)
  int m_remoteChannel = -1;  // the channel it belongs to, for good
  std::string m_userName;
  int m_prebuffer = 0;  // 0: only when complete
  uint32_t m_fourcc = 0;
  IntervalClient* m_engine = nullptr;
  FILE* m_file = nullptr;
  std::string m_path;  // of the file this download created; empty when none
  int64_t m_fileBytes = 0;  // written to m_file so far
  // Remote intervals only; set before the file is opened, whose copy is
  // written from it.
  std::shared_ptr<IntervalStream> m_stream;

  // What a killed session may lose of the interval arriving at that moment.
  static constexpr int kFileRun = 32 * 1024;

 private:
  // The bytes of the stream the file does not hold yet go to the file;
  // false when the copy failed (and is gone) or there is no file.
  bool CopyStreamToFile();
  IntervalStream::Reader m_fileCopy;  // where the file's copy of m_stream is
  // The copy is lost: reported, closed and deleted, so no cut file stays.
  void FailCopy(int error);
  // Closes the file this download created, if any, and deletes it.
  void DiscardFile();
};

}  // namespace engine
