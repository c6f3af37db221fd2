// The audio thread never writes to the debugger output itself: an underrun it
// meets is noted, and the next run entry prints the note.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "codec/audiocheck.h"
#include "audiosession.h"

namespace enginetest {
namespace ac = audiocheck;
namespace {

// Before anything asks whether the debugger output is on (it asks once).
const bool kDebugOn = (::setenv("ZARVEL_DEBUG", "1", 1), true);

// Standard error, caught in a file while the object lives.
class CaughtStderr {
 public:
  explicit CaughtStderr(const std::string& path) {
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  ~CaughtStderr() { Restore(); }
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
  }

 private:
  int m_saved = -1;
};

TEST_F(AudioSession, AnUnderrunIsPrintedByTheRunEntryNotTheAudioThread) {
  ASSERT_TRUE(kDebugOn);
  ac::ScratchDir dir;
  StartClock(120, 1);
  m_client.m_metronomeMute = 1;
  m_client.m_debugLevel = 1;
  AddRemoteChannel("bob", 0);
  const std::vector<unsigned char> tone =
      EncodeStream(48000, 1, 24000, [](int, int i) { return 0.5f * static_cast<float>(std::sin(0.05 * i)); });
  // Only the first fifth of the interval arrived: the rest runs dry.
  const int count = m_client.GetIntervalCount();
  while (m_client.GetIntervalCount() == count) Play(256, 256);
  m_client.Run();
  PlaceStored("bob", 0, MakeGuid(7), std::vector<unsigned char>(tone.begin(), tone.begin() + tone.size() / 5));

  const std::string path = dir.File("stderr.txt");
  CaughtStderr caught(path);
  const int next = m_client.GetIntervalCount();
  while (m_client.GetIntervalCount() == next) Play(256, 256);  // the audio thread's side only
  std::fflush(stderr);
  const std::vector<unsigned char> during = ac::ReadFile(path);
  m_client.Run();
  caught.Restore();
  const std::vector<unsigned char> after = ac::ReadFile(path);
  EXPECT_EQ(std::string(during.begin(), during.end()).find("underrun"), std::string::npos);
  EXPECT_NE(std::string(after.begin(), after.end()).find("underrun"), std::string::npos);
}

TEST_F(AudioSession, ADownloadGivenUpSaysWhich) {
  ASSERT_TRUE(kDebugOn);
  ac::ScratchDir dir;
  StartClock(120, 1);
  AddRemoteChannel("bob", 0);
  const std::string path = dir.File("stderr.txt");
  {
    CaughtStderr caught(path);
    // One more begun on the channel than its slots can play.
    for (unsigned char g = 1; g <= 4; ++g) BeginDownload(MakeGuid(g));
  }
  const std::vector<unsigned char> log = ac::ReadFile(path);
  EXPECT_EQ(std::string(log.begin(), log.end()),
            "download " + MakeGuid(1).ToText() + " abandoned: more intervals begun on its channel than can be played\n");
}

}  // namespace
}  // namespace enginetest
