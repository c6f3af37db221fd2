#pragma once
// The main window: menus, the status line, the engine's two timers, the
// chat dock, and the connect and disconnect sequences. It owns the engine
// (g_client) from its constructor to its destructor.
#include <memory>
#include <string>

#include "audio/audiodevice.h"
#include "client/sessionsettings.h"
#include "toolkit/dockhost.h"
#include "toolkit/timerclient.h"

class QDockWidget;

namespace guiclient {

class ChannelListWnd;
class FxProcessor;
class RecordingPane;
class SessionDriver;

class MainWnd : public toolkit::DockHost, public toolkit::TimerClient, public AudioConfigureHost {
 public:
  enum Command {
    kConnect = 0,
    kDisconnect = 1,
    kExit = 2,
    kAddLocalChannel = 3,
    kAudioConfiguration = 5,
    kSettings = 8,
    kAbout = 9,
    kChatWindow = 10,
  };
  enum Timer { kStatusTimer = 0, kEngineTimer = 1 };

  MainWnd();
  ~MainWnd() override;

  // At "Main window X pos", "Y pos", "W", "H", shown.
  void Place();
  // The initialisation handler: license callback, audio configuration, the
  // effects processor, the channel list's strips, menus, status bar, timers,
  // chat dock.
  void Initialise();

  void Connect();
  void Disconnect() override;
  void UpdateTitle();
  // Says text in the status line and as a "*** " line in the chat. The
  // status line keeps it until the engine's status changes or ClearNotice.
  void ShowNotice(const std::string& text);
  void ClearNotice();
  QDockWidget* ChatDock() const { return m_chatDock; }
  ChannelListWnd* ChannelList() const { return m_channelList; }

  // AudioConfigureHost
  void RunAudioConfigDialog(AudioSettings& settings) override;
  bool ConfirmDisconnect() override;

 protected:
  void OnCommand(int command) override;
  void OnFrameChanged(const QRect& before, const QRect& after) override;
  void OnTimer(int id) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateStatus();
  // The recording pane after the session or the engine's recording changed;
  // a new failure is also said in the chat, once.
  void FollowRecording();
  void ShowChat();
  // "Audio enabled" ticked or unticked.
  void EnableAudio(bool on);
  // The audio configuration from the menu or the master strip: with audio
  // enabled, the device of the new settings opens afterwards.
  void ChangeAudio();
  // A device that stopped on its own is closed, and the user told.
  void WatchAudio();
  SessionSettings m_sessionSettings;
  std::unique_ptr<SessionDriver> m_session;  // on g_client, gone before it
  int m_statusPane = -1;
  std::string m_notice;  // shown instead of the status while the engine's status is m_noticeStatus
  int m_noticeStatus = 0;
  RecordingPane* m_recordingPane = nullptr;
  std::string m_recordingFailureShown;
  QDockWidget* m_chatDock = nullptr;
  std::unique_ptr<FxProcessor> m_fx;
  ChannelListWnd* m_channelList = nullptr;
};

}  // namespace guiclient
