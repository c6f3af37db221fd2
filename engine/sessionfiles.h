#pragma once
// Where a recorded session's files go and what the recording of the mix does
// with each block: interval file names, the work directory's sixteen
// subdirectories, the clip-log line formats, and the way mixed blocks reach
// the continuous recordings.
//
// All of it runs on the run-entry (GUI) thread, except that the engine's
// threads write the clip-log lines through WriteLog.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "net/channelguid.h"

namespace engine {

class OggRecording;
class SampleBlockQueue;
class WavFileWriter;

// The file extension of a four-character stream format code (its bytes in
// order, low byte first): the first three bytes without trailing spaces, or
// empty when the code holds anything but letters, digits, space, '-', '.' and
// '_' or starts with a space. "OGGv" gives "OGG".
std::string FormatExtension(unsigned int formatCode);

// workDir (ending in a separator, or empty), the first hex digit of the
// interval's guid, "/", the guid's 32 lowercase hex digits, ".", extension.
std::string IntervalFilePath(const std::string& workDir, const net::ChannelGuid& guid, const std::string& extension);

// The work directory as the engine keeps it: empty stays empty; otherwise a
// "/" is added unless it already ends in a separator, and the subdirectories
// "0" to "f" are created inside it (an existing one is fine).
std::string PrepareWorkDir(const std::string& path);

// Clip-log lines, each ending in a newline, for WriteLog. Names go in as
// arguments, as they are; WriteLog keeps each line one line (see
// AppendClipLogLine).
inline constexpr char kClipLogIntervalFormat[] = "interval %d %.2f %d\n";  // count, bpm, bpi
inline constexpr char kClipLogUserFormat[] = "user %s \"%s\" %d \"%s\"\n";  // guid, user, channel, name
inline constexpr char kClipLogLocalFormat[] = "local %s %d\n";             // guid, channel
inline constexpr char kClipLogEndLine[] = "end\n";
// The WAV recording of the mix went on in a new file of its series: its file
// name, and the frame of the whole recording its first frame is.
inline constexpr char kClipLogWavFileFormat[] = "wavfile \"%s\" %lld\n";

// Appends one formatted clip-log line to `to`, whole however long it is. A
// name may hold anything a peer sent: control bytes (below 0x20, and 0x7F)
// become '?', except the newline that ends the line, so no name can begin a
// line of its own or act on a terminal that shows the log. Allocates only
// when `to` has no room left.
void AppendClipLogLine(std::string& to, const char* format, va_list args);

// Takes every block waiting in the mix queue (two channels, planar), hands it
// to the OGG recording and to the WAV writer (when given and open), and
// recycles it.
void DrainOutputQueue(SampleBlockQueue& queue, OggRecording& ogg, WavFileWriter* wav);

}  // namespace engine
