#pragma once
// The channel list: the main window's client area, one vertically scrolling
// column of strips with the interval bar pinned to the bottom edge. Which
// strips exist, their order and layout, local channels, remote strips and
// the list's commands are MixerList's; this window makes the strips, lays
// them out in its viewport, scrolls, drives the meters every 50 ms and
// shows the context menus. GUI thread only.
#include <QAbstractScrollArea>
#include <QPointer>
#include <functional>

#include "client/mixerlist.h"
#include "toolkit/timerclient.h"

class AudioStreamer;
namespace platform {
class MidiApi;
}

namespace guiclient {

class BasicPanel;
class FxProcessor;

class ChannelListWnd : public QAbstractScrollArea, public toolkit::TimerClient, public StripMaker {
 public:
  static constexpr int kMeterTimer = 2;
  static constexpr int kMeterTimerMs = 50;

  // device points at the application's streamer pointer; fx may be null; a
  // null store is the process's; a null midi is the system's MIDI devices.
  ChannelListWnd(engine::IntervalClient& client, AudioStreamer* const* device, FxProcessor* fx,
                 toolkit::ConfigStore* store = nullptr, platform::MidiApi* midi = nullptr, QWidget* parent = nullptr);
  // Stores "Channels had", then the strips go.
  ~ChannelListWnd() override;

  // The meter timer and the strips at start.
  void Initialise();
  MixerList& Mixer() { return m_list; }

  // The popup of a strip, shown once the strip's own handler has returned,
  // so that whatever is chosen may remove the strip.
  void ShowStripMenu(BasicPanel* strip, const QPoint& at);
  // The scroll offset in pixels; setting it lays the list out again.
  int ScrollOffset() const { return m_scroll; }
  void SetScrollOffset(int offset);

  // The master strip's "Audio enabled" and "Configure audio".
  std::function<void(bool)> m_onAudioEnabled;
  std::function<void()> m_configureAudio;

  // StripMaker
  std::unique_ptr<Strip> MakeMaster() override;
  std::unique_ptr<Strip> MakeMetronome() override;
  std::unique_ptr<Strip> MakeSessionControls() override;
  std::unique_ptr<Strip> MakeIntervalBar() override;
  std::unique_ptr<Strip> MakeSectionLabel(bool remote) override;
  std::unique_ptr<Strip> MakeLocal(int channel) override;
  std::unique_ptr<Strip> MakeRemote(const std::string& userKey, int channel) override;

 protected:
  void OnTimer(int id) override;
  void OnPostedCall(int n, void* p) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QMetaObject::Connection m_focusWatch;  // the application's focus changes, kept in view
  std::unique_ptr<Strip> Shown(std::unique_ptr<Strip> strip);
  void Relayout();
  void ShowPendingStripMenu();
  // The chosen item's id, or -1.
  int RunMenu(const Menu& menu, const QPoint& at);
  // Tab, and the accessibility tree, through the strips as they stand.
  void FollowTheOrder();
  void KeepInView(QWidget* focused);

  engine::IntervalClient& m_client;
  AudioStreamer* const* m_device;
  FxProcessor* m_fx;
  toolkit::ConfigStore* m_store;
  platform::MidiApi& m_midi;
  MixerList m_list;
  int m_scroll = 0;
  bool m_laidOut = false;
  QPointer<QWidget> m_menuStrip;
  QPoint m_menuAt;
};

}  // namespace guiclient
