// plimb's editor window, made through the hookup's "edit fx..." under a
// parent window of the application, on the offscreen platform.
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "fxfixture.h"

namespace fxtest {
namespace {

class PlimbEditorTest : public FxTest {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    s_app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete s_app;
    s_app = nullptr;
  }
  void SetUp() override {
    Install(kPlimb);
    m_parent = std::make_unique<QWidget>();
  }
  void TearDown() override {
    for (int n = 0; n < 3; ++n) m_fx.DestroyForChannel(&m_client, n);
    m_parent.reset();
  }

  QWidget* Edit(int n, bool* created) {
    return static_cast<QWidget*>(m_fx.EditFx(&m_client, n, m_parent.get(), created));
  }
  static QSlider* Slider(QWidget* editor, const char* name) {
    for (QSlider* s : editor->findChildren<QSlider*>())
      if (s->accessibleName() == name) return s;
    return nullptr;
  }
  static QProgressBar* Meter(QWidget* editor, const char* name) {
    for (QProgressBar* m : editor->findChildren<QProgressBar*>())
      if (m->accessibleName() == name) return m;
    return nullptr;
  }
  // The text beside a slider, in the slider's row.
  static QLabel* ValueLabel(QSlider* slider) {
    for (QHBoxLayout* row : slider->window()->findChildren<QHBoxLayout*>()) {
      if (row->indexOf(slider) < 0) continue;
      for (int i = 0; i < row->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(row->itemAt(i)->widget())) return label;
    }
    return nullptr;
  }
  static QString ValueText(QSlider* slider) {
    QLabel* label = ValueLabel(slider);
    return label ? label->text() : "(no value text)";
  }

  static QApplication* s_app;
  std::unique_ptr<QWidget> m_parent;
};
QApplication* PlimbEditorTest::s_app = nullptr;

TEST_F(PlimbEditorTest, ShowsTheChannelsSettingsAndChangesThem) {
  WriteText(m_fx.PresetPath(0), "plimb preset 1\ngain_db -6.0206\ndelay_ms 250\n");
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
  bool created = false;
  QWidget* editor = Edit(0, &created);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(created);
  EXPECT_TRUE(editor->isWindow());
  EXPECT_EQ(editor->windowTitle(), "plimb - zarvel channel #01");
  QSlider* gain = Slider(editor, "Input gain");
  QSlider* delay = Slider(editor, "Delay time");
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(ValueText(gain), "-6.0 dB");
  EXPECT_EQ(ValueText(delay), "250 ms");
  ASSERT_NE(Slider(editor, "High-pass"), nullptr);
  EXPECT_EQ(ValueText(Slider(editor, "High-pass")), "off");

  // -20 dB from the slider, and the echo off: the block comes out a tenth.
  gain->setValue(-200);
  delay->setValue(0);
  EXPECT_EQ(ValueText(gain), "-20.0 dB");
  std::vector<float> s(512, 0.5f);
  Process(0, s);
  EXPECT_NEAR(s[511], 0.05f, 1e-6);

  // Asked again, the open editor comes back and no new timer is wanted.
  EXPECT_EQ(Edit(0, &created), editor);
  EXPECT_FALSE(created);
  // What the editor set is what the channel's preset keeps.
  m_fx.DestroyForChannel(&m_client, 0);
  EXPECT_EQ(ReadText(m_fx.PresetPath(0)), "plimb preset 1\ngain_db -20\nhighpass_hz 0\ndelay_ms 0\nfeedback 0.35\nmix 0.5\n");
}

TEST_F(PlimbEditorTest, MetersFollowTheSignalAtEachTick) {
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 1, 48000));
  WriteText(m_scratch.File("loud"), "plimb preset 1\ngain_db -20\n");
  QWidget* editor = Edit(1, nullptr);
  ASSERT_NE(editor, nullptr);
  QProgressBar* in = Meter(editor, "Input level");
  QProgressBar* out = Meter(editor, "Output level");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  Slider(editor, "Input gain")->setValue(-200);
  std::vector<float> s(256, 1.0f);
  Process(1, s);
  m_fx.Tick(&m_client, 1);
  EXPECT_EQ(in->value(), 100);  // 0 dB
  EXPECT_EQ(out->value(), 66);  // -20 dB of 60
  for (int i = 0; i < 8; ++i) m_fx.Tick(&m_client, 1);
  EXPECT_EQ(in->value(), 0);
  EXPECT_EQ(out->value(), 0);
}

// A screen reader meets the editor as a window of its own, and hears each
// value text as the value it shows.
TEST_F(PlimbEditorTest, AReaderHearsAWindowAndTheValuesItShows) {
  WriteText(m_fx.PresetPath(0), "plimb preset 1\ngain_db -12\ndelay_ms 250\n");
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
  QWidget* editor = Edit(0, nullptr);
  ASSERT_NE(editor, nullptr);
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(editor);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Dialog);
  EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "plimb - zarvel channel #01");
  std::vector<std::string> heard;
  for (QLabel* label : editor->findChildren<QLabel*>()) {
    if (!label->buddy()) heard.push_back(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name).toStdString());
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"-12.0 dB", "off", "250 ms", "35 %", "50 %"}));
  Slider(editor, "Input gain")->setValue(-60);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(ValueLabel(Slider(editor, "Input gain")))->text(QAccessible::Name).toStdString(),
            "-6.0 dB");
}

// The editor goes with its instance, or with its parent window; either way
// nothing points at it afterwards and a new one can be made.
TEST_F(PlimbEditorTest, TheEditorGoesWithItsInstanceOrItsParent) {
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
  QPointer<QWidget> editor = Edit(0, nullptr);
  ASSERT_FALSE(editor.isNull());
  m_parent.reset();
  EXPECT_TRUE(editor.isNull());
  m_fx.Tick(&m_client, 0);
  m_parent = std::make_unique<QWidget>();
  bool created = false;
  editor = Edit(0, &created);
  ASSERT_FALSE(editor.isNull());
  EXPECT_TRUE(created);
  m_fx.DestroyForChannel(&m_client, 0);
  EXPECT_TRUE(editor.isNull());
}

TEST_F(PlimbEditorTest, NoParentNoWindow) {
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
  bool created = true;
  EXPECT_EQ(m_fx.EditFx(&m_client, 0, nullptr, &created), nullptr);
  EXPECT_FALSE(created);
}

// With ZARVEL_SCREENSHOTS set, the editor is saved there as a picture.
TEST_F(PlimbEditorTest, Screenshot) {
  const char* folder = std::getenv("ZARVEL_SCREENSHOTS");
  if (!folder) GTEST_SKIP() << "ZARVEL_SCREENSHOTS not set";
  WriteText(m_fx.PresetPath(0), "plimb preset 1\ngain_db -6\nhighpass_hz 80\ndelay_ms 375\nfeedback 0.4\nmix 0.3\n");
  ASSERT_TRUE(m_fx.CreateForChannel(&m_client, 0, 48000));
  QWidget* editor = Edit(0, nullptr);
  ASSERT_NE(editor, nullptr);
  std::vector<float> s(256);
  for (int i = 0; i < 256; ++i) s[i] = static_cast<float>(0.7 * std::sin(i * 0.2));
  Process(0, s);
  m_fx.Tick(&m_client, 0);
  editor->show();
  EXPECT_TRUE(editor->grab().save(QString::fromUtf8(folder) + "/effects-editor.png"));
}

}  // namespace
}  // namespace fxtest
