// zarvel-cli recording into a 2 MB file system that fills a few seconds into
// the jam: the client goes on hearing the other, ends with the failure named
// and exit code 3, and every file it leaves is one a reader takes whole.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "codec/audiocheck.h"
#include "e2e/jampeers.h"
#include "support/process.h"
#include "support/smalldisk.h"

namespace ac = audiocheck;
namespace fs = std::filesystem;
using jampeers::kCli;
using jampeers::StartServer;
using testsupport::ChildProcess;

namespace {

uint32_t LE32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint32_t OggCrc(const unsigned char* data, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 24;
    for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? crc << 1 ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

// "" when the file is a sequence of whole Ogg pages with right checksums,
// else what is wrong with it.
std::string OggPagesWhole(const std::string& path) {
  std::vector<unsigned char> b = ac::ReadFile(path);
  if (b.empty()) return "empty";
  size_t at = 0;
  while (at < b.size()) {
    if (b.size() - at < 27 || std::memcmp(&b[at], "OggS", 4) != 0) return "no page at byte " + std::to_string(at);
    const size_t segments = b[at + 26];
    if (b.size() - at < 27 + segments) return "page header cut at byte " + std::to_string(at);
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += b[at + 27 + i];
    const size_t length = 27 + segments + body;
    if (b.size() - at < length) return "page cut at byte " + std::to_string(at);
    const uint32_t stored = LE32(&b[at + 22]);
    std::memset(&b[at + 22], 0, 4);
    if (OggCrc(&b[at], length) != stored) return "bad checksum in the page at byte " + std::to_string(at);
    at += length;
  }
  return "";
}

// "" when the header's sizes cover exactly the bytes on disk and sox reads it.
std::string WavWhole(const std::string& path) {
  const std::vector<unsigned char> b = ac::ReadFile(path);
  if (b.size() < 44) return "shorter than its header";
  if (LE32(&b[4]) != b.size() - 8) return "RIFF size " + std::to_string(LE32(&b[4])) + " for " + std::to_string(b.size());
  if (LE32(&b[40]) != b.size() - 44) return "data size " + std::to_string(LE32(&b[40])) + " for " + std::to_string(b.size());
  const ac::CommandResult sox = ac::Run("sox --i '" + path + "'");
  return sox.exitCode == 0 ? "" : "sox: " + sox.output;
}

bool HasLine(const std::string& log, const std::string& start, const std::string& end) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(start, 0) == 0 && line.size() >= start.size() + end.size() &&
        line.compare(line.size() - end.size(), end.size(), end) == 0)
      return true;
  return false;
}

// N of the summary line "NAME #0: N intervals heard, ..." of a user whose
// name begins with `user` (the server may add a suffix); -1 without one.
int IntervalsHeard(const std::string& log, const std::string& user) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t channel = line.find(" #0: ");
    if (line.rfind(user, 0) != 0 || channel == std::string::npos || line.find(" intervals heard") == std::string::npos)
      continue;
    return std::atoi(line.c_str() + channel + 5);
  }
  return -1;
}

}  // namespace

TEST(CliDiskFull, TheClientKeepsHearingAndReportsTheFailure) {
  // A file system of our own, seen by this test and its children only.
  ac::ScratchDir scratch;
  const std::string full = scratch.File("full");
  fs::create_directories(scratch.File("alice"));
  testsupport::ThreadSmallDisk disk(full, "size=2m,mode=0700");
  if (!disk.Error().empty()) GTEST_SKIP() << disk.Error();

  ChildProcess server;
  const std::string address = StartServer(server);
  ASSERT_FALSE(address.empty());
  ChildProcess alice, bob;
  ASSERT_TRUE(jampeers::StartTonePlayer(alice, address, scratch.File("alice"), 14)) << alice.Log();
  ::usleep(500000);  // half an interval: the two clocks' boundaries well apart
  // The mix alone is 288 kB a second: the disk is full after about six of
  // the ten intervals.
  ASSERT_TRUE(bob.Start({kCli, "--server", address, "--anonymous", "bob", "--channel", "tone:660", "--record", full,
                         "--write-wav", "--write-ogg", "--write-log", "--intervals", "10"},
                        true));
  const int bobExit = bob.Wait(60000);
  EXPECT_EQ(alice.Wait(30000), 0) << alice.Log();
  server.Stop();

  struct statvfs room {};
  ASSERT_EQ(::statvfs(full.c_str(), &room), 0);
  EXPECT_LT(room.f_bavail * room.f_frsize, 256u * 1024) << "the disk never filled: the test shows nothing";
  EXPECT_EQ(bobExit, 3) << bob.Log();
  EXPECT_TRUE(HasLine(bob.Log(), "Recording failed: " + full + "/", ": No space left on device")) << bob.Log();
  // Bob heard alice in every interval from his second to his ninth (the
  // tenth has just begun when he ends), disk or no disk.
  EXPECT_GE(IntervalsHeard(bob.Log(), "alice"), 8) << bob.Log();

  int oggFiles = 0, wavFiles = 0;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(full))
    if (e.is_regular_file()) files.push_back(e.path());
  for (const fs::path& file : files) {
    const std::string path = file.string();
    const std::string ext = file.extension().string();
    SCOPED_TRACE(path);
    if (ext == ".OGG" || ext == ".ogg") {
      ++oggFiles;
      EXPECT_EQ(OggPagesWhole(path), "");
      // oggdec writes its WAV next to the file: not on the full disk.
      const std::string copy = scratch.File("check.ogg");
      fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
      std::string why;
      EXPECT_TRUE(ac::OggdecToWav(copy, &why).ok) << why;
    } else if (ext == ".wav") {
      ++wavFiles;
      EXPECT_EQ(WavWhole(path), "");
    }
  }
  EXPECT_EQ(wavFiles, 1) << "output.wav";
  EXPECT_GE(oggFiles, 1) << "output.ogg";
}
