// The ALSA implementation: on a real hw: device where the machine has one,
// and on ALSA's null PCM and the jack PCM (a JACK server with the dummy
// driver) for enumeration, format negotiation and pacing without hardware.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "audio/jackserver.h"
#include "audio/pacing.h"
#include "ks/audfilter.h"
#include "ks/ksstreamer.h"
#include "ks/trace.h"
#include "streamer/openfailure.h"

namespace {

using namespace platform;

// Global because the report hook is a plain function with no context argument; a test that
// installs Collect clears this list first.
std::vector<std::string> g_reports;
void Collect(const char* text) { g_reports.push_back(text); }

// Pins are enumerated only once Instantiate has succeeded. If either step fails, the half-opened
// filter is freed and the caller gets null, which the tests assert against before they touch its
// pin lists.
std::unique_ptr<CKsAudioFilter> OpenFilter(KsApi& api, const std::string& path) {
  auto f = std::make_unique<CKsAudioFilter>(api, path.c_str());
  if (f->Instantiate() != S_OK || f->EnumeratePins() != S_OK) return nullptr;
  return f;
}

// Runs s for about 1.5 s and deletes it; no callback may follow the deletion.
void RunAndDelete(AudioStreamer* s, int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  delete s;
  // Read only after the delete, so blocks delivered while the destructor was still running are not
  // held against it. The 50 ms that follow give a stray callback time to show up as a higher
  // count.
  const int count = PacingRecorder::Get().Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(PacingRecorder::Get().Count(), count) << "a callback after the destructor returned";
}

TEST(KsOnAlsaHw, StreamsThroughTheFirstCardWhereTheMachineHasOne) {
  if (access("/dev/snd", F_OK) != 0) GTEST_SKIP() << "no /dev/snd on this machine: no hw: device to open";
  std::vector<std::string> paths;
  ASSERT_EQ(AlsaKsApi().EnumerateDeviceInterfaces(KSCATEGORY_AUDIO, &paths), kKsOk);
  if (paths.empty()) GTEST_SKIP() << "/dev/snd lists no PCM device";
  // The recorder is one shared object that keeps blocks from earlier tests, so it is emptied
  // before Create hands out the callback. It also outlives the streamer, which is why the blocks
  // can be checked after the delete.
  PacingRecorder::Get().Clear();
  int count = 8, size = 1024;
  AudioStreamer* s = KsStreamer::Create(48000, 16, &count, &size, PacingRecorder::Callback);
  if (!s) GTEST_SKIP() << "the first card did not open: " << AudioOpenFailureText();
  RunAndDelete(s, 1500);
  ASSERT_GT(PacingRecorder::Get().Count(), 0);
  // The size is in bytes: 1024 / (2 channels * 2 bytes) = 256 frames.
  EXPECT_EQ(PacingRecorder::Get().Block(0).frames, 256);
}

TEST(KsOnAlsaNull, EachDirectionIsAPinWithRangesFromTheParameterSpace) {
  auto api = NewAlsaKsApi({"null"});
  std::vector<std::string> paths;
  ASSERT_EQ(api->EnumerateDeviceInterfaces(KSCATEGORY_AUDIO, &paths), kKsOk);
  ASSERT_EQ(paths, std::vector<std::string>{"null"});
  for (const KsGuid* alias : {&KSCATEGORY_RENDER, &KSCATEGORY_CAPTURE}) {
    // Starts at 0 so that a call which leaves the flags untouched fails the check below.
    uint32_t flags = 0;
    EXPECT_EQ(api->GetDeviceInterfaceAlias("null", *alias, &flags), kKsOk);
    EXPECT_EQ(flags, SPINT_ACTIVE);
  }
  auto filter = OpenFilter(*api, "null");
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(filter->m_listRenderPins.size(), 1u);
  ASSERT_EQ(filter->m_listCapturePins.size(), 1u);
  for (CKsPin* p : {filter->m_listRenderPins[0], filter->m_listCapturePins[0]}) {
    const auto& ranges = static_cast<CKsAudioPin*>(p)->m_listDataRange;
    // Fatal, since the checks below index entries 0 to 3.
    ASSERT_EQ(ranges.size(), 4u);  // 16, 24, 32 bits and float
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ranges[i].DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
      // i = 0, 1, 2 gives 16, 24 and 32 bits, so the order of the ranges matters as well as their
      // content.
      EXPECT_EQ(ranges[i].MinimumBitsPerSample, 16 + 8 * i);
      EXPECT_EQ(ranges[i].MaximumBitsPerSample, 16 + 8 * i);
      EXPECT_LE(ranges[i].MinimumSampleFrequency, 8000u);
      EXPECT_GE(ranges[i].MaximumSampleFrequency, 192000u);
      EXPECT_GE(ranges[i].MaximumChannels, 2u);
    }
    EXPECT_EQ(ranges[3].DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  }
}

TEST(KsOnAlsaNull, OpensEveryWidthAndMovesPackets) {
  auto api = NewAlsaKsApi({"null"});
  for (int bits : {16, 24, 32}) {
    PacingRecorder::Get().Clear();
    // 768 bytes divide evenly into stereo frames of each width: 192 frames at 16 bits, 128 at 24
    // and 96 at 32.
    int count = 4, size = 6 * 128;
    AudioStreamer* s = KsStreamer::Create(44100, bits, &count, &size, PacingRecorder::Callback, *api);
    ASSERT_NE(s, nullptr) << bits;
    EXPECT_EQ(s->m_bitsPerSample, bits);
    // Waits for 20 blocks but gives up after 5000 sleeps of 1 ms, so a stalled stream fails the
    // count check instead of hanging the test.
    for (int i = 0; i < 5000 && PacingRecorder::Get().Count() < 20; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RunAndDelete(s, 0);
    ASSERT_GE(PacingRecorder::Get().Count(), 20) << bits;
    EXPECT_EQ(PacingRecorder::Get().Block(0).frames, 6 * 128 / (2 * bits / 8)) << bits;
    EXPECT_EQ(PacingRecorder::Get().Block(0).sampleRate, 44100);
  }
}

class KsOnJack : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a server; the log is attached to
  // explain it.
  void SetUp() override { ASSERT_TRUE(server.Start(48000, 256)) << server.Home().Read("jackd.log"); }
  JackServer server;
};

TEST_F(KsOnJack, ThePlainJackPcmTakesOnlyFloatSoNoPinIsCreated) {
  auto api = NewAlsaKsApi({"jack"});
  auto filter = OpenFilter(*api, "jack");
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(filter->m_listCapturePins.size(), 1u);
  const auto& ranges = static_cast<CKsAudioPin*>(filter->m_listCapturePins[0])->m_listDataRange;
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  EXPECT_EQ(ranges[0].MinimumSampleFrequency, 48000u);
  EXPECT_EQ(ranges[0].MaximumSampleFrequency, 48000u);
  // The filter is released before the streamer opens the same PCM itself.
  filter.reset();
  g_reports.clear();
  SetKsReportHook(Collect);
  int count = 8, size = 1024;
  EXPECT_EQ(KsStreamer::Create(48000, 16, &count, &size, PacingRecorder::Callback, *api), nullptr);
  // Unhooked before the comparison, so later tests add nothing to g_reports.
  SetKsReportHook(nullptr);
  EXPECT_EQ(g_reports, std::vector<std::string>{"Can't create pin for capturing!\n"});
}

TEST_F(KsOnJack, RunsTheCallbackAtTheDeviceRateThroughTheConvertingJackPcm) {
  // ALSA's plug layer converts sample formats, so the 16-bit stream that plain "jack" turns down
  // can open here.
  auto api = NewAlsaKsApi({"plug:jack"});
  PacingRecorder::Get().Clear();
  int count = 8, size = 1024;
  AudioStreamer* s = KsStreamer::Create(48000, 16, &count, &size, PacingRecorder::Callback, *api);
  ASSERT_NE(s, nullptr) << AudioOpenFailureText();
  RunAndDelete(s, 3500);
  PacingRecorder& r = PacingRecorder::Get();
  ASSERT_GT(r.Count(), 0);
  for (int i = 0; i < r.Count(); ++i) ASSERT_EQ(r.Block(i).frames, 256) << i;
  const double fps = r.FramesPerSecond(400000, 3000000);
  // Two percent of 48000 is 960, so 47040 to 48960 passes.
  EXPECT_NEAR(fps, 48000, 48000 * 0.02) << r.Count() << " blocks";
  RecordProperty("frames_per_second", std::to_string(fps));
}

}  // namespace
