/*
 * Names a session's interval files, prepares their folders, formats clip-log lines and empties the
 * mix queue into the recordings. PrepareWorkDir has to run before a file is created at an
 * IntervalFilePath path: it makes the sixteen folders and adds the separator IntervalFilePath
 * expects on workDir. No state is kept between calls.
 */
#include "engine/sessionfiles.h"

#include "engine/oggrecording.h"
#include "engine/sampleblockqueue.h"
#include "engine/wavfilewriter.h"
#include "platform/files.h"

namespace engine {

namespace {

// No slash passes, so a format code cannot add a folder to a path.
bool ExtensionByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::string FormatExtension(unsigned int formatCode) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(formatCode >> (8 * i));
  if (b[0] == ' ') return {};
  for (unsigned char c : b)
    if (!ExtensionByte(c)) return {};
  std::string ext(reinterpret_cast<const char*>(b), 3);
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext;
}

std::string IntervalFilePath(const std::string& workDir, const net::ChannelGuid& guid, const std::string& extension) {
  char hex[33];
  guid.ToText(hex);
  return workDir + hex[0] + "/" + hex + "." + extension;
}

std::string PrepareWorkDir(const std::string& path) {
  if (path.empty()) return path;
  std::string dir = path;
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  for (const char digit : std::string("0123456789abcdef")) platform::CreateFolder(dir + digit, 0777);
  return dir;
}

void AppendClipLogLine(std::string& to, const char* format, va_list args) {
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  char line[1024];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  const size_t at = to.size();
  if (n > 0 && static_cast<size_t>(n) < sizeof line) {
    to.append(line, static_cast<size_t>(n));
  } else if (n > 0) {
    // From n = 1024 on the line does not fit; the extra byte takes vsnprintf's terminator and is
    // cut off again.
    to.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&to[at], static_cast<size_t>(n) + 1, format, again);
    to.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
  size_t end = to.size();
  if (end > at && to[end - 1] == '\n') --end;
  for (size_t i = at; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(to[i]);
    if (c < 0x20 || c == 0x7f) to[i] = '?';
  }
}

void DrainOutputQueue(SampleBlockQueue& queue, OggRecording& ogg, WavFileWriter* wav) {
  SampleBlock* block;
  for (int item; (item = queue.TakeItem(&block)) != SampleBlockQueue::kEmpty;) {
    // The mix queue carries only blocks; a stray marker has nothing to write.
    if (item != SampleBlockQueue::kBlock) continue;
    // Two 4-byte floats make a frame: 4096 bytes are 512 frames, and right starts at float 512.
    const int frames = block->Bytes() / 8;
    const float* left = block->Samples();
    const float* right = left + frames;
    ogg.WriteBlock(left, right, frames);
    if (wav && wav->IsOpen()) {
      const float* ch[2] = {left, right};
      wav->WriteFrames(ch, frames);
    }
    // Only once both writers are done, as the audio thread may refill a recycled block at once.
    queue.RecycleBlock(block);
  }
}

}  // namespace engine
