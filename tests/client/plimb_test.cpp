// The real processor module, plimb.so, loaded through the hookup: what it
// does to a channel's samples, and its preset files.
#include <cfenv>
#include <cmath>
#include <filesystem>

#include "fxfixture.h"

namespace fxtest {
namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

std::string Preset(const std::string& lines) { return "plimb preset 1\n" + lines; }

std::vector<float> Tone(int frames, double hz, double amplitude, double dc = 0.0) {
  std::vector<float> s(frames);
  for (int i = 0; i < frames; ++i) s[i] = static_cast<float>(dc + amplitude * std::sin(2 * kPi * hz * i / kRate));
  return s;
}

double Peak(const std::vector<float>& s, int from, int to) {
  double p = 0;
  for (int i = from; i < to; ++i) p = std::max(p, std::fabs(static_cast<double>(s[i])));
  return p;
}

double Mean(const std::vector<float>& s, int from, int to) {
  double sum = 0;
  for (int i = from; i < to; ++i) sum += s[i];
  return sum / (to - from);
}

class PlimbTest : public FxTest {
 protected:
  void SetUp() override { Install(kPlimb); }
  // Channel n with the given preset file, at 48 kHz.
  void Start(int n, const std::string& preset) {
    if (!preset.empty()) WriteText(m_fx.PresetPath(n), preset);
    ASSERT_TRUE(m_fx.CreateForChannel(&m_client, n, kRate));
  }
  // A long signal through channel n in device-sized blocks.
  void ProcessInBlocks(int n, std::vector<float>& s, int block = 256) {
    for (size_t at = 0; at < s.size(); at += block) {
      std::vector<float> piece(s.begin() + at, s.begin() + std::min(s.size(), at + block));
      Process(n, piece);
      std::copy(piece.begin(), piece.end(), s.begin() + at);
    }
  }
};

TEST_F(PlimbTest, AFreshInstanceLeavesTheSignalAlone) {
  Start(0, "");
  std::vector<float> s = Tone(kRate / 2, 440, 0.8, 0.1);
  const std::vector<float> dry = s;
  ProcessInBlocks(0, s);
  EXPECT_EQ(s, dry);
}

TEST_F(PlimbTest, InputGainScalesTheSignal) {
  struct Case {
    const char* db;
    double factor;
  };
  const Case cases[] = {{"-6.0206", 0.5}, {"6.0206", 2.0}, {"-20", 0.1}, {"-60", 0.001}, {"-200", 0.001}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    m_fx.DestroyForChannel(&m_client, n);
    Start(n, Preset(std::string("gain_db ") + c.db + "\n"));
    std::vector<float> s = Tone(kRate / 4, 440, 0.4);
    const std::vector<float> dry = s;
    ProcessInBlocks(n, s);
    for (size_t i = 0; i < s.size(); i += 97) EXPECT_NEAR(s[i], dry[i] * c.factor, 1e-6) << i;
    n = (n + 1) % 3;
  }
}

TEST_F(PlimbTest, HighPassRemovesDirectCurrentAndKeepsTheHighs) {
  Start(0, Preset("highpass_hz 100\n"));
  std::vector<float> s = Tone(kRate, 2000, 0.5, 0.4);
  ProcessInBlocks(0, s);
  // After a tenth of a second the offset is gone; the 2 kHz tone, twenty
  // times the cut-off, keeps its level.
  EXPECT_NEAR(Mean(s, kRate / 2, kRate), 0.0, 1e-3);
  EXPECT_NEAR(Peak(s, kRate / 2, kRate), 0.5, 0.01);
  // A tone a decade below the cut-off is cut by about 40 dB.
  m_fx.DestroyForChannel(&m_client, 0);
  Start(0, Preset("highpass_hz 100\n"));
  std::vector<float> low = Tone(kRate, 10, 0.5);
  ProcessInBlocks(0, low);
  EXPECT_LT(Peak(low, kRate / 2, kRate), 0.5 * 0.02);
}

TEST_F(PlimbTest, DelayEchoesAtItsTimeAndFeedsBack) {
  Start(0, Preset("delay_ms 250\nfeedback 0.5\nmix 0.8\n"));
  const int d = kRate / 4;
  std::vector<float> s(3 * d + 100, 0.0f);
  s[10] = 1.0f;
  ProcessInBlocks(0, s, 480);
  for (int i = 0; i < static_cast<int>(s.size()); ++i) {
    const float want = i == 10 ? 1.0f : i == 10 + d ? 0.8f : i == 10 + 2 * d ? 0.4f : i == 10 + 3 * d ? 0.2f : 0.0f;
    ASSERT_NEAR(s[i], want, 1e-6) << "frame " << i;
  }
}

// The same echo lands at the same time at another device rate: the delay
// line follows each new format.
TEST_F(PlimbTest, DelayFollowsTheSampleRate) {
  Start(0, Preset("delay_ms 100\nfeedback 0\nmix 1\n"));
  m_fx.ApplySampleRate(&m_client, 0, 22050);
  std::vector<float> s(4000, 0.0f);
  s[0] = 1.0f;
  ProcessInBlocks(0, s);
  EXPECT_EQ(s[2205], 1.0f);
  EXPECT_EQ(s[4800 % 4000], 0.0f);
}

TEST_F(PlimbTest, ProcessingRestoresTheThreadsRounding) {
  Start(0, Preset("gain_db -3\nhighpass_hz 50\ndelay_ms 10\n"));
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  std::vector<float> s = Tone(1024, 440, 0.5);
  Process(0, s);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(FE_TONEAREST);
}

// Every setting goes into the channel's preset when the instance goes, and
// comes back from it; the file is written anew (removed before the save).
TEST_F(PlimbTest, PresetsRoundTripThroughTheChannelsFile) {
  const std::string settings = "gain_db -7.5\nhighpass_hz 120\ndelay_ms 333\nfeedback 0.25\nmix 0.75\n";
  Start(1, Preset(settings));
  std::vector<float> first(kRate, 0.0f);
  first[0] = 1.0f;
  ProcessInBlocks(1, first);
  std::filesystem::remove(m_fx.PresetPath(1));
  m_fx.DestroyForChannel(&m_client, 1);
  EXPECT_EQ(ReadText(m_folder + "/zarvel.p01"), Preset(settings));

  Start(1, "");  // loads what was saved
  std::vector<float> again(kRate, 0.0f);
  again[0] = 1.0f;
  ProcessInBlocks(1, again);
  EXPECT_EQ(again, first);
}

// A preset file that is not one leaves the instance as it was (transparent)
// and the program running.
TEST_F(PlimbTest, ABrokenPresetIsIgnored) {
  static const char kWithZero[] = "plimb preset 1\ngain_db -6\0\n";
  const std::string cases[] = {
      "",
      "gain_db -6\n",                             // no header line
      Preset("gain_db -6dB\n"),                   // not a number
      Preset("gain_db\n"),                        // no value
      Preset("gain_db -6\n") + std::string(5000, '#'),  // far longer than any preset
      std::string(kWithZero, sizeof kWithZero - 1),
  };
  int n = 0;
  for (const std::string& text : cases) {
    SCOPED_TRACE(n);
    Start(0, text);
    std::vector<float> s = Tone(2048, 440, 0.5);
    const std::vector<float> dry = s;
    ProcessInBlocks(0, s);
    EXPECT_EQ(s, dry);
    m_fx.DestroyForChannel(&m_client, 0);
    ++n;
  }
}

// Out-of-range values are brought into range rather than refused; unknown
// keys are skipped.
TEST_F(PlimbTest, PresetValuesAreClampedAndUnknownKeysSkipped) {
  Start(2, Preset("gain_db 99\nsparkle 11\nfeedback 7\nmix -1\n"));
  std::vector<float> s(16, 0.01f);
  Process(2, s);
  EXPECT_NEAR(s[0], 0.01 * std::pow(10.0, 24.0 / 20), 1e-6);
  m_fx.DestroyForChannel(&m_client, 2);
  EXPECT_EQ(ReadText(m_fx.PresetPath(2)),
            Preset("gain_db 24\nhighpass_hz 0\ndelay_ms 0\nfeedback 0.95\nmix 0\n"));
}

}  // namespace
}  // namespace fxtest
