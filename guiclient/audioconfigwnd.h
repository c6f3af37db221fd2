#pragma once
// The audio configuration dialog's windows over its model: the mode list,
// and the page of the chosen mode below it (the built-in device pages, the
// module's own page for mode 3 when it offers one, else a placeholder).
#include <memory>

#include "audio/audioconfigdialog.h"
#include "toolkit/dialogtemplate.h"

namespace guiclient {

class AudioConfigWnd : public toolkit::Dialog {
 public:
  AudioConfigWnd(QWidget* owner, AudioSettings& settings);
  ~AudioConfigWnd() override;
  // The page shown now (a built-in one or the module's).
  QWidget* Page() const { return m_page; }

 protected:
  bool OnOk() override;

 private:
  void ShowPage(int index);
  void FillDevicePage(DevicePageFields& fields);
  void UpdateLatency();
  AudioSettings& m_settings;
  AudioConfigDialogModel m_model;
  QWidget* m_page = nullptr;
};

// Runs the dialog modally over owner; OK stores into settings.
void RunAudioConfigWnd(QWidget* owner, AudioSettings& settings);

}  // namespace guiclient
