/*
 * Turns the text of a channel into a source that produces mono samples block by block. MakeSource
 * picks the kind and checks the text; after that Fill reports no errors. Each source keeps its
 * position between calls, so successive blocks join without a jump.
 */
#include "tools/clisources.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/wavstream.h"

namespace cli {
namespace {

class ToneSource : public InputSource {
 public:
  ToneSource(double hz, int rate) : m_step(2.0 * M_PI * hz / rate) {}
  void Fill(float* out, int frames) override {
    for (int i = 0; i < frames; ++i) {
      out[i] = static_cast<float>(0.5 * std::sin(m_phase));
      m_phase += m_step;
      // One subtraction is enough: MakeSource keeps the frequency below half the rate, so a step
      // is less than pi.
      if (m_phase > 2.0 * M_PI) m_phase -= 2.0 * M_PI;
    }
  }

 private:
  double m_step;
  double m_phase = 0;
};

class SilenceSource : public InputSource {
 public:
  void Fill(float* out, int frames) override { std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames)); }
};

// Loops the file, stepping through it at file rate / device rate so that it
// keeps its pitch; m_a and m_b are the two file samples around the position.
class WavSource : public InputSource {
 public:
  // m_step reads the rate through m_wav, because wav is already moved from; m_wav must therefore
  // stay declared before m_step.
  WavSource(std::unique_ptr<WavStream> wav, int rate)
      : m_wav(std::move(wav)), m_step(static_cast<double>(m_wav->Rate()) / rate) {
    m_a = m_wav->Next();
    m_b = m_wav->Next();
  }
  void Fill(float* out, int frames) override {
    for (int i = 0; i < frames; ++i) {
      out[i] = static_cast<float>(m_a + (m_b - m_a) * m_frac);
      m_frac += m_step;
      // A step can pass several file samples: a 96000 Hz file at 48000 has step 2 and reads two
      // per output sample.
      while (m_frac >= 1.0) {
        m_a = m_b;
        m_b = m_wav->Next();
        m_frac -= 1.0;
      }
    }
  }

 private:
  std::unique_ptr<WavStream> m_wav;
  double m_step;
  double m_frac = 0;
  float m_a = 0, m_b = 0;
};

}  // namespace

std::unique_ptr<InputSource> MakeSource(const std::string& source, int rate, std::string* error) {
  if (source == "silence") return std::make_unique<SilenceSource>();
  if (source.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    const double hz = std::strtod(source.c_str() + 5, &end);
    // Refuses "tone:" without a number, trailing text and NaN.
    if (end == source.c_str() + 5 || *end || !(hz > 0) || hz >= rate / 2.0) {
      *error = "a tone needs a frequency above 0 and below half the sample rate: " + source;
      return nullptr;
    }
    return std::make_unique<ToneSource>(hz, rate);
  }
  auto wav = std::make_unique<WavStream>();
  if (!wav->Open(source, error)) return nullptr;
  return std::make_unique<WavSource>(std::move(wav), rate);
}

}  // namespace cli
