#pragma once
// The clip log's lines on their way from the threads that log to the run
// entry, which alone writes the file. A line goes in as what it says: the
// numbers of an interval that begins, the guid, names and index of a remote
// interval that starts playing, or a line its caller has formatted. It
// becomes text only when the run entry takes it out, so the audio thread
// copies a few words and names at a boundary and never formats.
//
// Not locked itself: the engine's m_logLock guards it. Adding allocates only
// once the reserve is used up.
#include <cstdarg>
#include <cstddef>
#include <string>

#include "net/channelguid.h"

namespace engine {

class ClipLogStage {
 public:
  void Reserve(size_t bytes) { m_bytes.reserve(bytes); }
  void Clear() { m_bytes.clear(); }
  bool Empty() const { return m_bytes.empty(); }
  void Swap(ClipLogStage& other) { m_bytes.swap(other.m_bytes); }

  // "interval" line.
  void AddInterval(int count, int bpm, int bpi);
  // "user" line.
  void AddPlaying(const net::ChannelGuid& guid, const std::string& user, int channel, const std::string& name);
  // Any other line, formatted here (printf rules) by the caller's thread.
  void AddFormatted(const char* format, va_list args);

  // Appends every line, in the order they came, as the clip log holds them.
  void AppendText(std::string& to) const;

 private:
  std::string m_bytes;  // tagged records, one after the other
};

}  // namespace engine
