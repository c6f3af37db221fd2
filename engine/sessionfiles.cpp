#include "engine/sessionfiles.h"

#include <sys/stat.h>

#include <cstdarg>

#include "engine/sampleblockqueue.h"
#include "engine/wavfilewriter.h"

namespace engine {

namespace {

std::string GuidHex(const unsigned char guid[16]) {
  static const char digits[] = "0123456789abcdef";
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    s[static_cast<size_t>(2 * i)] = digits[guid[i] >> 4];
    s[static_cast<size_t>(2 * i + 1)] = digits[guid[i] & 15];
  }
  return s;
}

// Names come from the network; they are only ever arguments, never formats.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args, copy;
  va_start(args, format);
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, args);
  va_end(args);
  return s;
}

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

std::string IntervalFilePath(const std::string& workDir, const unsigned char guid[16],
                             const std::string& extension) {
  const std::string hex = GuidHex(guid);
  return workDir + hex[0] + "/" + hex + "." + extension;
}

std::string PrepareWorkDir(const std::string& path) {
  if (path.empty()) return path;
  std::string dir = path;
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  for (int i = 0; i < 16; ++i) mkdir(Format("%s%x", dir.c_str(), i).c_str(), 0777);
  return dir;
}

std::string ClipLogIntervalLine(int intervalCount, int bpm, int bpi) {
  return Format("interval %d %.2f %d\n", intervalCount, static_cast<double>(bpm), bpi);
}

std::string ClipLogUserLine(const unsigned char guid[16], const std::string& userName, int channelIndex,
                            const std::string& channelName) {
  return Format("user %s \"%s\" %d \"%s\"\n", GuidHex(guid).c_str(), userName.c_str(), channelIndex,
                channelName.c_str());
}

std::string ClipLogLocalLine(const unsigned char guid[16], int channelIndex) {
  return Format("local %s %d\n", GuidHex(guid).c_str(), channelIndex);
}

void OggRecording::WritePending() {
  codec::VorbisStreamEncoder& e = *m_outputOggEncoder;
  // A short write (disk full) is not retried: file errors stay silent, and
  // the encoder's buffer must not grow for the rest of the session.
  if (e.OutputAvailable() > 0) std::fwrite(e.Output(), 1, static_cast<size_t>(e.OutputAvailable()), m_outputOgg);
  e.TakeOutput(e.OutputAvailable());
  e.CompactOutput();
}

void OggRecording::SetOutput(FILE* file, int rate, int channels, int kbps, int serial) {
  if (m_outputOgg) {
    if (m_outputOggEncoder && m_outputOggEncoder->SetupError() == 0) {
      m_outputOggEncoder->Finish();
      WritePending();
    }
    std::fclose(m_outputOgg);
    m_outputOgg = nullptr;
  }
  m_outputOggEncoder.reset();
  if (!file) return;
  // The header pages reach the file with the first block (or at the stop).
  m_outputOggEncoder = std::make_unique<codec::VorbisStreamEncoder>(rate, channels, kbps, serial);
  m_outputOgg = file;
}

void OggRecording::WriteBlock(const float* left, const float* right, int frames) {
  if (!m_outputOgg || !m_outputOggEncoder) return;
  if (m_outputOggEncoder->SetupError() == 0) {
    const float* ch[2] = {left, right};
    m_outputOggEncoder->Encode(ch, frames);
  }
  WritePending();
}

void DrainOutputQueue(SampleBlockQueue& queue, OggRecording& ogg, WavFileWriter* wav) {
  SampleBlock* block;
  for (int item; (item = queue.TakeItem(&block)) != SampleBlockQueue::kEmpty;) {
    // The mix queue carries only blocks; a stray marker has nothing to write.
    if (item != SampleBlockQueue::kBlock) continue;
    const int frames = block->Bytes() / 8;
    const float* left = block->Samples();
    const float* right = left + frames;
    ogg.WriteBlock(left, right, frames);
    if (wav && wav->IsOpen()) {
      const float* ch[2] = {left, right};
      wav->WriteFrames(ch, frames);
    }
    queue.RecycleBlock(block);
  }
}

}  // namespace engine
