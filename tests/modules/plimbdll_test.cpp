// plimb.dll loaded by its bare name from beside the program, through the
// function table it exports: a fresh instance leaves a channel alone, its
// input gain scales it, a saved preset loads back. (Its editor is shown by
// the mixer suite, which runs a QApplication.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <QWidget>

#include "modules/effectsapi.h"
#include "platform/module.h"
#include "platform/paths.h"

namespace {

constexpr int kRate = 48000;

double Peak(const std::vector<float>& s, size_t from) {
  double p = 0;
  for (size_t i = from; i < s.size(); ++i) p = std::max(p, std::fabs(static_cast<double>(s[i])));
  return p;
}

TEST(PlimbDll, ProcessesAChannelAndKeepsItsPresets) {
  // The toolkit in the process first, as in the client.
  ASSERT_STREQ(QWidget::staticMetaObject.className(), "QWidget");
  platform::ModuleHandle module = platform::LoadModule("plimb.dll");
  ASSERT_NE(module, nullptr) << platform::ModuleError();
  const auto* api = static_cast<const EffectsApi*>(platform::ModuleSymbol(module, "PlimbatoxAPI"));
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->version, kEffectsApiVersion);

  const std::string folder = platform::GetProgramFolder();
  // In the order the client creates a channel's instance.
  auto create = [&](const char* title) {
    EffectsHandle h = api->createInstance();
    api->setRootFolder(h, folder.c_str());
    api->prepare(h);
    api->setActive(h, 1, 1, -1);
    api->setFormat(h, kRate, 1, 33);
    api->setName(h, "", title);
    return h;
  };
  EffectsHandle h = create("zarvel channel #01");
  ASSERT_NE(h, nullptr);

  std::vector<float> tone(kRate / 4);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / kRate));
  std::vector<float> s = tone;
  api->process(h, s.data(), static_cast<int>(s.size()));
  EXPECT_EQ(s, tone) << "a fresh instance changed the signal";

  const std::string preset = folder + "\\zarvel.p00";
  {
    FILE* f = std::fopen(preset.c_str(), "wb");
    ASSERT_NE(f, nullptr) << preset;
    std::fputs("plimb preset 1\ngain_db -6.0206\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(api->loadPreset(h, preset.c_str()), 1);
  s = tone;
  api->process(h, s.data(), static_cast<int>(s.size()));
  EXPECT_NEAR(Peak(s, s.size() / 2), 0.25, 0.005) << "-6 dB of a 0.5 tone";

  const std::string saved = folder + "\\zarvel.p01";
  ASSERT_EQ(api->savePreset(h, saved.c_str()), 1);
  EffectsHandle other = create("zarvel channel #02");
  ASSERT_EQ(api->loadPreset(other, saved.c_str()), 1);
  std::vector<float> t = tone;
  api->process(other, t.data(), static_cast<int>(t.size()));
  s = tone;
  api->process(h, s.data(), static_cast<int>(s.size()));
  EXPECT_NEAR(Peak(t, t.size() / 2), Peak(s, s.size() / 2), 1e-6) << "the saved preset did not come back";

  api->beforeClose(h);
  api->release(h);
  api->destroy(h);
  api->destroy(other);
  std::remove(preset.c_str());
  std::remove(saved.c_str());
  platform::UnloadModule(module);
}

}  // namespace
