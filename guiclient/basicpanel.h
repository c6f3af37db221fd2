#pragma once
// The mixer strips as windows. BasicPanel is what every strip with mixer
// controls shares: its template's controls bound to the strip's StripMix
// (sliders, texts, mute, solo, FX, meter, clip light), the three clicks
// that reset, the first application of the stored values once the message
// loop runs, and the strip's context menu, which the channel list shows.
//
// A strip's settings must outlive the bindings of its controls, which go
// with the QWidget base; each kind therefore keeps its model in a base class
// that comes before BasicPanel (constructed first, destroyed last).
// GUI thread only.
#include <QFrame>

#include "client/stripmenu.h"
#include "client/striporder.h"
#include "toolkit/bindings.h"
#include "toolkit/dialogtemplate.h"
#include "toolkit/timerclient.h"

namespace guiclient {

class ChannelListWnd;
class StripMix;

// A setting held by value in a model, for a binding; the model outlives it.
toolkit::SettingPtr Held(toolkit::ConfigAttribute& setting);

// A strip built from a template, without mixer controls of its own. A
// screen reader meets it as a group.
class TemplatePanel : public QFrame, public Strip {
 public:
  TemplatePanel(const toolkit::DialogTemplate& templ, QWidget* parent);
  int getHeight() const override;
  void setRect(const StripRect& rect) override;
  template <typename T = QWidget>
  T* Control(int id) const {
    return toolkit::FindControl<T>(this, id);
  }

 protected:
  // Names the strip and each control of its template after it, for a
  // screen reader ("local 01", "local 01 mute"); texts say what they show.
  void NameForReaders(const std::string& strip);

 private:
  const toolkit::DialogTemplate& m_template;
};

class BasicPanel : public TemplatePanel, protected toolkit::TimerClient {
 public:
  BasicPanel(ChannelListWnd& list, const toolkit::DialogTemplate& templ, StripMix& mix, bool fxAvailable);

  void refreshMeters() override;
  virtual void refreshExtras() {}
  // The strip's own items of its context menu, at ids from base.
  virtual Menu fillContextMenu(int /*base*/) { return {}; }
  virtual void onContextCommand(int /*id*/) {}

 protected:
  // The deferred first application: every stored value as if it had just
  // changed, then refreshExtras.
  virtual void applyStored();
  void OnPostedCall(int n, void* p) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  ChannelListWnd& m_list;
  StripMix& m_mix;
};

}  // namespace guiclient
