/*
 * Builds the settings window from one table, kRows, whose rows tie a slider to a member of Params,
 * and keeps window and instance in step both ways. A moved slider goes through Apply into
 * Instance::SetParams; a change made elsewhere is found by TickEditor, which compares the
 * instance's version count with the last one seen and has Sync move the sliders. The same tick
 * feeds the two meters from the instance's peaks. Window and instance point at each other, so the
 * instance must outlive the window, whose destructor clears m_editor.
 */
#include "modules/plimb/plimbeditor.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plimb {
namespace {

// Each slider shows a setting in whole steps of its own unit.
struct SliderRow {
  const char* label;
  int min, max;
  // One slider step is multiplier / divisor units of the setting; dividing
  // last keeps 35 / 100 at 0.35 in the preset file.
  double multiplier, divisor;
  double Params::*value;
  // Returns either the buffer or a literal such as "off", so use the returned pointer and not the
  // buffer.
  const char* (*text)(double v, char* buffer, int size);
};

const char* GainText(double v, char* b, int n) {
  std::snprintf(b, n, "%+.1f dB", v);
  return b;
}
const char* HertzText(double v, char* b, int n) {
  if (v <= 0) return "off";
  std::snprintf(b, n, "%.0f Hz", v);
  return b;
}
const char* MsText(double v, char* b, int n) {
  if (v <= 0) return "off";
  std::snprintf(b, n, "%.0f ms", v);
  return b;
}
const char* PercentText(double v, char* b, int n) {
  std::snprintf(b, n, "%.0f %%", v * 100);
  return b;
}

// Gain runs from -600 to 240 in tenths of a dB, high-pass from 0 to 200 in steps of 10 Hz.
const SliderRow kRows[] = {
    {"&Input gain", static_cast<int>(kGainMinDb * 10), static_cast<int>(kGainMaxDb * 10), 1, 10, &Params::gainDb,
     GainText},
    {"&High-pass", 0, static_cast<int>(kHighpassMaxHz / 10), 10, 1, &Params::highpassHz, HertzText},
    {"&Delay time", 0, static_cast<int>(kDelayMaxMs), 1, 1, &Params::delayMs, MsText},
    {"&Feedback", 0, static_cast<int>(kFeedbackMax * 100), 1, 100, &Params::feedback, PercentText},
    {"Echo &mix", 0, 100, 1, 100, &Params::mix, PercentText},
};
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

QString Plain(const char* label) { return QString::fromUtf8(label).remove('&'); }

}  // namespace

// A window of its own beside the host's, which a screen reader meets as a
// dialog (a plain widget window is heard as a mere filler).
class PlimbEditor : public QDialog {
 public:
  PlimbEditor(Instance* instance, QWidget* parent) : QDialog(parent), m_instance(instance) {
    setObjectName("plimbEditor");
    setWindowTitle(QString::fromStdString(instance->m_title.empty() ? "plimb" : "plimb - " + instance->m_title));
    auto* form = new QFormLayout(this);
    for (int i = 0; i < kRowCount; ++i) {
      auto* slider = new QSlider(Qt::Horizontal);
      slider->setRange(kRows[i].min, kRows[i].max);
      slider->setAccessibleName(Plain(kRows[i].label));
      slider->setMinimumWidth(220);
      auto* value = new QLabel;
      value->setMinimumWidth(70);
      // Heard as the value it shows ("-12.0 dB"), and told when it changes.
      value->setAccessibleDescription(Plain(kRows[i].label));
      auto* row = new QHBoxLayout;
      row->addWidget(slider, 1);
      row->addWidget(value);
      auto* label = new QLabel(QString::fromUtf8(kRows[i].label));
      label->setBuddy(slider);
      form->addRow(label, row);
      m_sliders[i] = slider;
      m_values[i] = value;
      QObject::connect(slider, &QSlider::valueChanged, this, [this] { Apply(); });
    }
    for (int i = 0; i < 2; ++i) {
      auto* meter = new QProgressBar;
      meter->setRange(0, 100);
      meter->setValue(0);
      meter->setTextVisible(false);
      meter->setAccessibleName(i == 0 ? "Input level" : "Output level");
      form->addRow(i == 0 ? "Input level" : "Output level", meter);
      m_meters[i] = meter;
    }
    Sync();
  }

  ~PlimbEditor() override {
    if (m_instance->m_editor == this) m_instance->m_editor = nullptr;
  }

  void Tick() {
    if (m_instance->m_paramsVersion.load() != m_seen) Sync();
    std::atomic<float>* peaks[2] = {&m_instance->m_inputPeak, &m_instance->m_outputPeak};
    for (int i = 0; i < 2; ++i) {
      // Falls by half its height each tick unless the signal holds it up.
      const int bar = MeterBar(peaks[i]->exchange(0.0f));
      m_bars[i] = std::max(bar, m_bars[i] / 2);
      m_meters[i]->setValue(m_bars[i]);
    }
  }

 private:
  // The sliders and texts from the instance's settings.
  void Sync() {
    // Read before the settings, so that a change in between leaves m_seen behind and the next tick
    // syncs again.
    m_seen = m_instance->m_paramsVersion.load();
    const Params p = m_instance->GetParams();
    for (int i = 0; i < kRowCount; ++i) {
      // Without this, setValue would call Apply halfway through and write sliders not yet synced
      // back to the instance.
      const QSignalBlocker quiet(m_sliders[i]);
      // Apply's formula backwards, rounded because 0.29 * 100 falls just under 29. A loaded 125 Hz
      // gives 12.5 and rests on step 13, while the text still says 125 Hz.
      m_sliders[i]->setValue(static_cast<int>(std::lround(p.*kRows[i].value * kRows[i].divisor / kRows[i].multiplier)));
      ShowValue(i, p.*kRows[i].value);
    }
  }

  void Apply() {
    // The rows cover all five members, so starting from defaults loses nothing; a member without a
    // row would be reset whenever a slider moves.
    Params p;
    for (int i = 0; i < kRowCount; ++i) {
      p.*kRows[i].value = m_sliders[i]->value() * kRows[i].multiplier / kRows[i].divisor;
      ShowValue(i, p.*kRows[i].value);
    }
    m_instance->SetParams(p);
    m_seen = m_instance->m_paramsVersion.load();
  }

  void ShowValue(int i, double v) {
    char buffer[32];
    m_values[i]->setText(QString::fromUtf8(kRows[i].text(v, buffer, sizeof buffer)));
  }

  Instance* m_instance;
  QSlider* m_sliders[kRowCount] = {};
  QLabel* m_values[kRowCount] = {};
  QProgressBar* m_meters[2] = {};
  int m_bars[2] = {};
  unsigned m_seen = 0;
};

int MeterBar(float peak) {
  // Put this way round, the test catches NaN as well as zero before the logarithm.
  if (!(peak > 0)) return 0;
  const double db = 20 * std::log10(peak);
  // A peak of 0.5 is about -6.02 dB: 53.98 / 60 * 100 gives 89.97, so the bar stands at 89.
  return std::clamp(static_cast<int>(std::floor((db + 60) / 60 * 100)), 0, 100);
}

void* CreateEditor(Instance* instance, void* parent) {
  if (!parent || instance->m_editor) return nullptr;
  instance->m_editor = new PlimbEditor(instance, static_cast<QWidget*>(parent));
  // Cast to QWidget* before it becomes void*, since the pointer must be cast back to the very type
  // that went in.
  return static_cast<QWidget*>(instance->m_editor);
}

void* EditorWindow(Instance* instance) {
  return instance->m_editor ? static_cast<QWidget*>(instance->m_editor) : nullptr;
}

// Deleting null does nothing, and the destructor clears m_editor, so a second call does no harm.
void CloseEditor(Instance* instance) { delete instance->m_editor; }

void TickEditor(Instance* instance) {
  if (instance->m_editor) instance->m_editor->Tick();
}

}  // namespace plimb
