// The processor between two threads: the engine's audio pass runs channel
// blocks through it while the GUI thread makes and destroys instances and
// gives them new device rates (a new delay line each time).
#include <atomic>
#include <cmath>
#include <thread>

#include "fxfixture.h"

namespace fxtest {
namespace {

TEST_F(FxTest, AudioRunsWhileTheGuiChangesTheProcessor) {
  Install(kPlimb);
  WriteText(m_fx.PresetPath(0), "plimb preset 1\ngain_db -6\nhighpass_hz 40\ndelay_ms 20\nfeedback 0.9\nmix 1\n");
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0}, unbounded{0};
  std::thread audio([&] {
    constexpr int kFrames = 128;
    std::vector<float> in(kFrames), left(kFrames), right(kFrames);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    long frame = 0;
    while (!stop.load()) {
      for (float& s : in) s = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(frame++)));
      m_client.ProcessAudioBlock(inputs, 1, outputs, 2, kFrames, 48000);
      for (const float s : left)
        if (!std::isfinite(s) || std::fabs(s) > 20) unbounded.fetch_add(1);
      blocks.fetch_add(1);
    }
  });
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
    for (const int rate : {22050, 96000, 44100}) m_fx.ApplySampleRate(&m_client, 0, rate);
    const long seen = blocks.load();
    while (blocks.load() < seen + 2) std::this_thread::yield();
    m_fx.DestroyForChannel(&m_client, 0);
  }
  stop = true;
  audio.join();
  EXPECT_EQ(unbounded.load(), 0);
  EXPECT_EQ(m_fx.InstanceOf(&m_client, 0), nullptr);
}

}  // namespace
}  // namespace fxtest
