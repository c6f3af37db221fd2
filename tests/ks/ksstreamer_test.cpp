// KsStreamer on simulated cards: the packet limits, the formats it opens
// with, what makes it fail, the block cycle and its end.
#include "ks/ksstreamer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/audiodevice.h"
#include "platform/pcm.h"
#include "ks/simcard.h"
#include "ks/trace.h"
#include "streamer/openhints.h"

namespace {

using namespace platform;
using kstest::Card;
using kstest::WaitUntil;

// Storage fixed before the run: the device thread must not wait on the test.
struct Calls {
  // Serves as the index of the next slot and as the signal that a slot is ready. A test that has
  // waited for count to reach n + 1 may read slot n from its own thread, because Record fills the
  // slot before it stores the new count.
  std::atomic<int> count{0};
  int frames[64], inputs[64], outputs[64], rates[64];
  float firstLeft[64], firstRight[64];
} g_calls;

// Records the block and plays the inputs back swapped and halved.
void Record(float** in, int nin, float** out, int nout, int frames, int rate) {
  // This load and the store at the end make up the increment, which is enough only while one
  // thread at a time calls Record. Adding to the count up front would announce the slot before it
  // is filled.
  const int n = g_calls.count.load();
  // Blocks past the 64th are still counted and played back, but leave no record.
  if (n < 64) {
    g_calls.frames[n] = frames, g_calls.inputs[n] = nin, g_calls.outputs[n] = nout, g_calls.rates[n] = rate;
    g_calls.firstLeft[n] = frames > 0 ? in[0][0] : 0, g_calls.firstRight[n] = frames > 0 ? in[1][0] : 0;
  }
  for (int i = 0; i < frames; ++i) {
    // Swapping and halving makes the output differ from the input on both sides: inputs of 0.5 and
    // -0.25 give outputs of -0.125 and 0.25, so a plain loop-through or a lost swap shows up.
    out[0][i] = in[1][i] / 2;
    out[1][i] = in[0][i] / 2;
  }
  g_calls.count.store(n + 1);
}

class KsStreamerTest : public ::testing::Test {
 protected:
  // Only the count is cleared. The arrays keep values of earlier tests, so slots at or above the
  // count must not be read.
  void SetUp() override { g_calls.count = 0; }
  // Create rewrites count and size with the values it settled on. The streamer works on the
  // fixture's api, so it has to go first; a local pointer in the test body does, as the fixture's
  // members outlive the body.
  std::unique_ptr<AudioStreamer> Open(int rate, int bits, int* count, int* size) {
    return std::unique_ptr<AudioStreamer>(KsStreamer::Create(rate, bits, count, size, Record, api));
  }
  SimKsApi api;
};

// The first pair is what is asked for, the second what must come back after clamping.
struct LimitCase {
  int blockCount, blockSize;
  int packets, packetBytes;
};

TEST_F(KsStreamerTest, ClampsThePacketCountAndSize) {
  // A count of zero or less becomes 8 and one above 128 becomes 128; a size of zero or less
  // becomes 512 and one above 8192 becomes 8192. The values 1, 128 and 8192 pass unchanged, while
  // 129 and 8193 are the first ones cut.
  const LimitCase cases[] = {
      {0, 512, 8, 512},   {500, 512, 128, 512}, {8, 20000, 8, 8192}, {-3, 0, 8, 512},
      {128, 8192, 128, 8192}, {1, -1, 1, 512},  {129, 8193, 128, 8192},
  };
  // More bytes than the largest packet of 8192, so that each completed capture fills its packet
  // whatever size the case ends up with.
  std::vector<char> big(20000, 1);
  for (const LimitCase& c : cases) {
    api.m_filters = {Card("sim:a")};
    g_calls.count = 0;
    int count = c.blockCount, size = c.blockSize;
    auto s = Open(48000, 16, &count, &size);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count, c.packets);
    EXPECT_EQ(size, c.packetBytes);
    SimKsStream* capture = api.Capture();
    ASSERT_TRUE(WaitUntil([&] { return capture->Queued() == static_cast<size_t>(c.packets); })) << c.blockCount;
    // A capture packet holds at most the packet bytes, and the block of the
    // callback is what it held.
    ASSERT_TRUE(capture->CompleteCapture(big.data(), static_cast<uint32_t>(big.size())));
    ASSERT_TRUE(WaitUntil([&] { return g_calls.count.load() == 1; }));
    // A 16-bit stereo frame takes 4 bytes: 512 bytes make 128 frames, 8192 make 2048.
    EXPECT_EQ(g_calls.frames[0], c.packetBytes / 4);
    std::vector<std::vector<char>> played;
    // PlayQueued takes the packets off the device, so the condition has to keep what it got; a
    // second call after the wait would not return them again.
    ASSERT_TRUE(WaitUntil([&] { return !(played = api.Render()->PlayQueued()).empty(); }));
    EXPECT_EQ(played[0].size(), static_cast<size_t>(c.packetBytes));
  }
}

TEST_F(KsStreamerTest, OpensWithPlainPcmWhenEveryPinRefusesExtensible) {
  KsFilterDescription f = Card("sim:a");
  // Card puts the capture pin at 0 and the render pin at 1, so this one is pin 2. Each of the
  // three needs its own refusal below, or one pin would still take the extensible format.
  f.pins.push_back(SimSinkPin(false, {SimPcmRange(16, 32)}));
  api.m_filters = {f};
  api.m_refusals = {{"sim:a", 0, WAVE_FORMAT_EXTENSIBLE}, {"sim:a", 1, WAVE_FORMAT_EXTENSIBLE},
                    {"sim:a", 2, WAVE_FORMAT_EXTENSIBLE}};
  int count = 8, size = 512;
  auto s = Open(44100, 24, &count, &size);
  ASSERT_NE(s, nullptr);
  const std::vector<SimKsApi::Attempt> attempts = api.Attempts();
  ASSERT_FALSE(attempts.empty());
  // The last attempt is the one that succeeded, after the refused ones.
  EXPECT_EQ(attempts.back().formatTag, WAVE_FORMAT_PCM);
  for (SimKsStream* st : {api.Capture(), api.Render()}) {
    EXPECT_EQ(st->m_format.nSamplesPerSec, 44100u);
    EXPECT_EQ(st->m_format.wBitsPerSample, 24);
    EXPECT_EQ(st->m_format.nChannels, 2);
    // 24-bit samples are packed: 3 bytes times 2 channels, not 8 bytes with padding.
    EXPECT_EQ(st->m_format.nBlockAlign, 6);
    EXPECT_TRUE(st->Running());
  }
  EXPECT_EQ(s->m_bitsPerSample, 24);
}

// The report hooks capture nothing, so the texts are collected here. Two tests share the vector,
// and each clears it before it opens.
std::vector<std::string> g_reports;

std::string NoCardText(const char* direction) {
  // The way out named last is this system's own (on Linux "the sound
  // server, or start a JACK server and choose the JACK module under ASIO.").
  return std::string("The audio device could not be opened: no sound card offers ") + direction +
         " through Kernel Streaming. Choose DirectSound or WaveOut to play through " + kSharedAudioPath + kOtherAudioWay;
}

TEST_F(KsStreamerTest, WithoutARenderDeviceCreateReturnsNullAndClosesTheCapturePin) {
  KsFilterDescription captureOnly = Card("sim:in");
  captureOnly.renderAlias = 0;
  // Card lists the render pin last, so this removes it and leaves the capture pin.
  captureOnly.pins.pop_back();
  KsFilterDescription disabled = Card("sim:off");
  // The alias is there but its interface is not active, which must count as no render device just
  // like the missing alias above.
  disabled.renderAlias = SPINT_REMOVED;
  api.m_filters = {captureOnly, disabled};
  SetKsReportHook([](const char* text) { g_reports.push_back(text); });
  g_reports.clear();
  int count = 8, size = 512;
  EXPECT_EQ(Open(48000, 16, &count, &size), nullptr);
  SetKsReportHook(nullptr);
  // Exactly one report: the capture side was found, so only rendering is complained about.
  EXPECT_EQ(g_reports, std::vector<std::string>{"No filters available for rendering\n"});
  EXPECT_EQ(api.Capture(), nullptr);
  EXPECT_EQ(AudioOpenFailureText(), NoCardText("playback"));
}

TEST_F(KsStreamerTest, RefusesWidthsItCannotConvert) {
  api.m_filters = {Card("sim:a")};
  for (int bits : {0, 8, 20, 64}) {
    int count = 8, size = 512;
    EXPECT_EQ(Open(48000, bits, &count, &size), nullptr) << bits;
  }
  int count = 8, size = 512;
  EXPECT_EQ(Open(0, 16, &count, &size), nullptr);
  // The width and the rate are checked before a pin is tried, so none of the five refusals reached
  // the device.
  EXPECT_TRUE(api.Attempts().empty());
}

// The frames are the whole stereo frames in a packet: 512 / 4 = 128 at 16 bits, 1024 / 8 = 128 at
// 32 bits, and 512 / 6 = 85 at 24 bits with 2 bytes left over.
struct CycleCase {
  int bits;
  int packetBytes;
  int frames;
};

TEST_F(KsStreamerTest, RunsTheCallbackAtTheConfiguredRateWithTwoNamedInputs) {
  for (const CycleCase& c : {CycleCase{16, 512, 128}, CycleCase{24, 512, 85}, CycleCase{32, 1024, 128}}) {
    api.m_filters = {Card("sim:a")};
    g_calls.count = 0;
    int count = 4, size = c.packetBytes;
    auto s = Open(96000, c.bits, &count, &size);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_sampleRate, 96000);
    EXPECT_EQ(s->m_inputChannels, 2);
    EXPECT_EQ(s->m_outputChannels, 2);
    EXPECT_STREQ(s->InputChannelName(0), "KS Left");
    EXPECT_STREQ(s->InputChannelName(1), "KS Right");
    EXPECT_EQ(s->InputChannelName(2), nullptr);
    EXPECT_EQ(s->InputChannelName(-1), nullptr);
    // Six blocks through four packets: the ring wraps on both sides.
    std::vector<float> left(static_cast<size_t>(c.frames)), right(left.size());
    // Starts zeroed, which gives the 2 bytes after the last whole 24-bit frame a defined value.
    std::vector<unsigned char> raw(static_cast<size_t>(c.packetBytes));
    std::vector<std::vector<char>> played;
    for (int b = 0; b < 6; ++b) {
      // The left level falls with each block, 0.50, 0.49 down to 0.45, so a block that is lost,
      // repeated or out of order is noticed.
      for (int i = 0; i < c.frames; ++i) left[i] = 0.5f - 0.01f * b, right[i] = -0.25f;
      platform::FloatToStereoPcm(left.data(), right.data(), raw.data(), c.bits, c.frames);
      ASSERT_TRUE(WaitUntil([&] { return api.Capture()->CompleteCapture(raw.data(), static_cast<uint32_t>(raw.size())); }));
      ASSERT_TRUE(WaitUntil([&] { return g_calls.count.load() == b + 1; }));
      // Playing as it goes frees the render packets. With only four of them, the device thread
      // would otherwise stall before the sixth block was written.
      for (auto& p : api.Render()->PlayQueued()) played.push_back(p);
    }
    // The count rises inside the callback, before its output is handed to the device, so the last
    // block may still be on its way when the loop ends.
    ASSERT_TRUE(WaitUntil([&] {
      for (auto& p : api.Render()->PlayQueued()) played.push_back(p);
      return played.size() == 6;
    }));
    for (int b = 0; b < 6; ++b) {
      EXPECT_EQ(g_calls.frames[b], c.frames);
      EXPECT_EQ(g_calls.rates[b], 96000);
      EXPECT_EQ(g_calls.inputs[b], 2);
      EXPECT_EQ(g_calls.outputs[b], 2);
      // One 16-bit step is about 3e-5, so the tolerance of 1e-4 covers the rounding at each width.
      EXPECT_NEAR(g_calls.firstLeft[b], 0.5f - 0.01f * b, 1e-4);
      EXPECT_NEAR(g_calls.firstRight[b], -0.25f, 1e-4);
      // Played: what the callback wrote, the same number of bytes captured.
      ASSERT_EQ(played[b].size(), static_cast<size_t>(c.packetBytes)) << c.bits;
      std::vector<float> outLeft(left.size()), outRight(left.size());
      platform::StereoPcmToFloat(reinterpret_cast<const unsigned char*>(played[b].data()), c.bits, c.frames, outLeft.data(),
                       outRight.data());
      // Left out is half of right in, -0.25 / 2. Looking at the last frame here and the first one
      // below covers both ends of the block.
      EXPECT_NEAR(outLeft[c.frames - 1], -0.125f, 1e-4) << c.bits;
      EXPECT_NEAR(outRight[0], (0.5f - 0.01f * b) / 2, 1e-4) << c.bits;
    }
  }
}

TEST_F(KsStreamerTest, DestructionReturnsWithPacketsNeverCompleted) {
  api.m_filters = {Card("sim:a")};
  {
    // Capture never completes: the device thread waits on packet 0.
    int count = 8, size = 512;
    auto s = Open(48000, 16, &count, &size);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return api.Capture()->Queued() == 8; }));
    // The destructor has to end the wait of the device thread by itself; if it did not, the test
    // would hang here.
    s.reset();
    EXPECT_EQ(api.Capture(), nullptr);
  }
  {
    // Render never completes: after its 8 packets the thread waits for a free one.
    int count = 8, size = 512;
    auto s = Open(48000, 16, &count, &size);
    ASSERT_NE(s, nullptr);
    std::vector<char> block(512);
    // Eight blocks fill the render packets. The ninth still reaches the callback, but its output
    // finds no free packet, hence 9 calls with 8 queued below.
    for (int i = 0; i < 9; ++i)
      ASSERT_TRUE(WaitUntil([&] { return api.Capture()->CompleteCapture(block.data(), 512); }));
    ASSERT_TRUE(WaitUntil([&] { return api.Render()->Queued() == 8 && g_calls.count.load() == 9; }));
    s.reset();
    EXPECT_EQ(api.Render(), nullptr);
  }
  // The first part completed no capture and so added no call, and destroying the second streamer
  // ran no further one.
  EXPECT_EQ(g_calls.count.load(), 9);
}

TEST(CKsEnumFiltersWaits, GiveUpOnAPacketThatNeverCompletes) {
  SimKsApi api;
  api.m_filters = {Card("sim:a")};
  // One object per direction, used straight from the test thread without a streamer. They are
  // declared after api, so they are destroyed before it.
  CKsEnumFilters capture(api, nullptr), render(api, nullptr);
  int count = 2, size = 512;
  ASSERT_EQ(capture.EnumFilters(kKsCapture, 48000, 16, &count, &size), 0);
  ASSERT_EQ(render.EnumFilters(kKsRender, 48000, 16, &count, &size), 0);
  std::vector<char> block(512, 3);
  // ReadCapture returns a number of bytes, so 0 means nothing was read, whereas the 0 of
  // WriteRender below means success.
  EXPECT_EQ(capture.ReadCapture(block.data(), 512), 0);  // nothing came within the wait
  EXPECT_EQ(api.Capture()->Queued(), 2u);                // and nothing was submitted twice
  EXPECT_EQ(render.WriteRender(block.data(), 512), 0);
  EXPECT_EQ(render.WriteRender(block.data(), 512), 0);
  EXPECT_NE(render.WriteRender(block.data(), 512), 0);   // both packets still at the device
  EXPECT_EQ(api.Render()->PlayQueued().size(), 2u);
  // Playing the two packets has freed them. A short write is played at its own length, 100 bytes,
  // and not padded to the packet's 512.
  EXPECT_EQ(render.WriteRender(block.data(), 100), 0);
  const auto played = api.Render()->PlayQueued();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], std::vector<char>(100, 3));
}

// Mode 0 as the application opens it, on the simulated card.
SimKsApi* g_sim = nullptr;
// The registered create function has no parameter for the simulated card, so it comes through
// g_sim, which must point to a live SimKsApi before the device is opened.
AudioStreamer* SimCreate(int rate, int bits, int* count, int* size, AudioProcessCallback cb) {
  return KsStreamer::Create(rate, bits, count, size, cb, *g_sim);
}

// A null text marks the case that must open; otherwise it is the start of the message, and the
// common ending is appended.
struct FailureCase {
  const char* name;
  bool captureInUse, renderInUse;
  const char* text;
};

TEST(KsOpenFailure, ADeviceHeldByAnotherProgramIsNamedInTheText) {
  const std::string busy =
      std::string(" is in use by another program; choose DirectSound or WaveOut to play through ") + kSharedAudioPath +
      ".";
  const FailureCase cases[] = {
      {"capture held", true, false, "The audio device sim:in"},
      {"render held", false, true, "The audio device sim:out"},
      {"both free", false, false, nullptr},
  };
  for (const FailureCase& c : cases) {
    SimKsApi api;
    KsFilterDescription in = Card("sim:in"), out = Card("sim:out");
    // Each card serves one direction only, so the name in the message tells which side failed to
    // open.
    in.renderAlias = 0, out.captureAlias = 0;
    in.inUse = c.captureInUse, out.inUse = c.renderInUse;
    api.m_filters = {in, out};
    g_sim = &api;
    SetKsStreamerCreate(SimCreate);
    AudioStreamer* s = OpenAudioDevice("/nonexistent/zarvel.ini", 0, nullptr);
    SetKsStreamerCreate(nullptr);
    if (!c.text) {
      ASSERT_NE(s, nullptr) << c.name;
      // Must happen inside the loop pass, while the api that the streamer plays on still exists.
      delete s;
      // A successful open leaves the general text, with nothing of the two failures before it.
      EXPECT_EQ(AudioOpenFailureText(), kAudioOpenFailedText);
      continue;
    }
    EXPECT_EQ(s, nullptr) << c.name;
    EXPECT_EQ(AudioOpenFailureText(), c.text + busy) << c.name;
  }
  // The next open starts afresh: a machine without a card is told so.
  SimKsApi none;
  g_sim = &none;
  SetKsStreamerCreate(SimCreate);
  EXPECT_EQ(OpenAudioDevice("/nonexistent/zarvel.ini", 0, nullptr), nullptr);
  SetKsStreamerCreate(nullptr);
  // Capture is looked for first, so a machine with no card at all is told about capture and not
  // about playback.
  EXPECT_EQ(AudioOpenFailureText(), NoCardText("capture"));
}

TEST(KsOpenFailure, ModeZeroOpensTheKernelStreamingStreamerByDefault) {
  // Nothing registered in this test: the built-in create function on the
  // machine's own devices. Without a card it reaches discovery and says so.
  g_reports.clear();
  SetKsReportHook([](const char* text) { g_reports.push_back(text); });
  AudioStreamer* s = OpenAudioDevice("/nonexistent/zarvel.ini", 0, nullptr);
  SetKsReportHook(nullptr);
  // A machine with a usable card passes on the channel name alone; the report is checked only when
  // nothing opened.
  if (s) {
    EXPECT_STREQ(s->InputChannelName(0), "KS Left");
    delete s;
    return;
  }
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports[0], "No filters available for capturing\n");
}

}  // namespace
