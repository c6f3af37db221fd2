/*
 * The main window owns the engine client, the session driver, the effects processor and the
 * channel list, and ties them to the menus, the audio device and the chat. The constructor creates
 * the engine side; Initialise then configures audio, loads the effects and fills in the windows.
 * From there two timers do the work: a 50 ms tick pumps the session and follows remote users and
 * recording, and a 500 ms tick watches the device and refreshes the status line. The destructor
 * dismantles it all in a fixed order, because the parts point at one another.
 */
#include "guiclient/mainwnd.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <cstdio>
#include <cstdlib>

#include "client/chatinput.h"
#include "client/fxprocessor.h"
#include "client/sessiondriver.h"
#include "client/sessionmanager.h"
#include "client/sessionsettings.h"
#include "client/settingdefaults.h"
#include "client/windowplace.h"
#include "engine/intervalclient.h"
#include "guiclient/aboutdialog.h"
#include "guiclient/app.h"
#include "guiclient/audioconfigwnd.h"
#include "guiclient/channellistwnd.h"
#include "guiclient/chatwnd.h"
#include "guiclient/connectdialog.h"
#include "guiclient/licensedialog.h"
#include "guiclient/programicon.h"
#include "guiclient/recordingpane.h"
#include "guiclient/settingsdialog.h"
#include "toolkit/configattribute.h"
#include "toolkit/services.h"

namespace guiclient {
namespace {

// Unlike assert, this check also stops the program in builds that define NDEBUG.
void Require(bool condition, const char* text) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

// Uses g_client without a null check, so the client must exist for as long as this entry can be
// called. The destructor therefore stops audio and removes the entry before it deletes the client.
void EngineAudioEntry(float** in, int inputs, float** out, int outputs, int frames, int rate) {
  g_client->ProcessAudioBlock(in, inputs, out, outputs, frames, rate);
}

const std::vector<toolkit::MenuItem> kMenus = {
    {"&Connection", "&Connect to server...", MainWnd::kConnect},
    {"&Connection", "&Disconnect", MainWnd::kDisconnect},
    {"&Connection", nullptr, 0},
    {"&Connection", "&Exit", MainWnd::kExit},
    {"C&hannels", "&Add local channel", MainWnd::kAddLocalChannel},
    {"&Options", "&Settings...", MainWnd::kSettings},
    {"&Options", "&Audio configuration...", MainWnd::kAudioConfiguration},
    {"&Options", "&Chat window", MainWnd::kChatWindow},
    {"&Help", "&About...", MainWnd::kAbout},
};

// Function statics, so the settings are created on first use and not during program start. which
// must be 0 to 3, for x, y, width and height; it isn't checked.
toolkit::IntAttribute& Geometry(int which) {
  static toolkit::IntAttribute x("Main window X pos", 32), y("Main window Y pos", 32), w("Main window W", 800),
      h("Main window H", 420);
  toolkit::IntAttribute* all[] = {&x, &y, &w, &h};
  return *all[which];
}

}  // namespace

MainWnd::MainWnd() : m_fx(std::make_unique<FxProcessor>()) {
  setWindowIcon(ProgramIcon());
  UpdateTitle();
  // The device and the client are process-wide globals, so only one main window may exist at a
  // time.
  Require(g_audio == nullptr, "g_audio == NULL");
  Require(g_client == nullptr, "g_client == NULL");
  g_client = new engine::IntervalClient;
  // The driver works on *g_client by reference, so it is created after the client and has to be
  // reset before the client is deleted.
  m_session = std::make_unique<SessionDriver>(*g_client, m_sessionSettings, &g_runGuard);
  m_session->SetUp(1);
  g_client->m_metronomeMute = toolkit::BoolAttribute("Metronome mute", SettingDefaultInt("Metronome mute") != 0).Get() ? 1 : 0;
  SetAudioEngineEntry(&EngineAudioEntry);
  // The channel list fills the client area; its strips come at initialisation.
  m_channelList = new ChannelListWnd(*g_client, &g_audio, m_fx.get(), nullptr, nullptr, this);
  setCentralWidget(m_channelList);
  m_channelList->m_configureAudio = [this] { ChangeAudio(); };
  m_channelList->m_onAudioEnabled = [this](bool on) { EnableAudio(on); };
}

MainWnd::~MainWnd() {
  // Saved first, while the client that holds the current mute state still exists.
  toolkit::BoolAttribute("Metronome mute", SettingDefaultInt("Metronome mute") != 0).Set(g_client->m_metronomeMute.load() != 0);
  // Both timers stop before anything is freed, so no tick can reach a half-dismantled window.
  KillTimer(kEngineTimer);
  KillTimer(kStatusTimer);
  delete g_chatwnd;  // it removes itself from the engine
  g_chatwnd = nullptr;
  delete m_channelList;  // stores "Channels had" from the engine first
  m_channelList = nullptr;
  StopAudio();
  SetAudioEngineEntry(nullptr);
  // Audio is stopped by now, so effect instances can be destroyed and unhooked without a block
  // being processed. The loop removes no channels, so stepping i visits each one. Unload follows
  // at the very end, once no instance and no client is left.
  for (int i = 0, id; (id = g_client->EnumLocalChannels(i)) >= 0; ++i) {
    m_fx->DestroyForChannel(g_client, id);
    g_client->SetLocalChannelProcessor(id, nullptr, nullptr);
  }
  g_client->CloseRecordings();
  m_session.reset();
  delete g_client;
  g_client = nullptr;
  m_fx->Unload();
}

void MainWnd::Place() {
  // The settings hold the outer frame; the frame's own margins are known
  // once the window shows, and the client area gives way to them. A frame
  // saved on a larger screen, or at another scale, is kept within the
  // screen it opens on.
  const QRect saved(Geometry(0).Get(), Geometry(1).Get(), Geometry(2).Get(), Geometry(3).Get());
  // The screen is the one under the saved frame's centre, then the one under its top left corner,
  // then the primary screen, for a frame saved on a monitor that is no longer attached.
  QScreen* screen = QGuiApplication::screenAt(saved.center());
  if (!screen) screen = QGuiApplication::screenAt(saved.topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect room = screen ? screen->availableGeometry() : QRect();
  const WindowFrame fitted = FitFrameToScreen({saved.x(), saved.y(), saved.width(), saved.height()},
                                              {room.x(), room.y(), room.width(), room.height()});
  const QSize outer(fitted.width, fitted.height);
  move(fitted.x, fitted.y);
  resize(outer);
  show();
  // For example, with a wanted outer size of 800x420 and a shown frame of 816x459, the margins are
  // 16x39, so the client area becomes 784x381 and the frame ends up at 800x420.
  const QSize margins = frameGeometry().size() - size();
  if (!margins.isNull()) resize(outer - margins);
}

void MainWnd::Initialise() {
  g_client->m_licenseUser = static_cast<QWidget*>(this);
  g_client->m_licenseCallback = &LicenseAgreementCallback;
  // Order matters from here: audio is configured and the effects are loaded before the channel
  // list creates its strips, which are handed both.
  ConfigureAudio(*this);
  m_fx->Load(m_sessionSettings.m_plimbatoxDir.Get());
  m_channelList->Initialise();
  BuildMenus(kMenus);
  EnableStatusBar();
  m_statusPane = AddStatusPane(true);
  m_recordingPane = new RecordingPane(statusBar());
  statusBar()->addPermanentWidget(m_recordingPane);
  SetTimer(kStatusTimer, 500);
  // Called by hand once so the status line has text at once instead of after the first 500 ms. It
  // needs m_statusPane to exist already.
  OnTimer(kStatusTimer);
  SetTimer(kEngineTimer, 50);
  if (!g_chatwnd) {
    g_chatwnd = new ChatWnd;
    m_chatDock = AddDockWindow("Chat dock", g_chatwnd, Qt::BottomDockWidgetArea, QSize(200, 140));
    m_chatDock->installEventFilter(this);
    ShowChat();
    setFocus();
  }
}

// Reads the session state only when called, so Connect and Disconnect each call it after changing
// the session.
void MainWnd::UpdateTitle() {
  QString title = QString("%1 %2").arg(kAppName, kAppVersion);
  if (in_session) title += " - " + QString::fromStdString(g_sessionName);
  setWindowTitle(title);
}

void MainWnd::OnCommand(int command) {
  switch (command) {
    case kConnect:
      Connect();
      break;
    case kDisconnect:
      Disconnect();
      break;
    case kExit:
      QCoreApplication::exit(0);
      break;
    case kAddLocalChannel:
      m_channelList->Mixer().addLocalChannel(MixerList::kAutoIndex, MixerList::kAutoSource);
      break;
    case kAudioConfiguration:
      ChangeAudio();
      break;
    case kSettings:
      RunSettingsDialog(this);
      break;
    case kAbout:
      RunAboutDialog(this);
      break;
    case kChatWindow:
      ShowChat();
      toolkit::BoolAttribute("Chat was showing", SettingDefaultInt("Chat was showing") != 0).Set(true);
      break;
    default:
      break;
  }
}

void MainWnd::ShowChat() {
  if (m_chatDock) {
    m_chatDock->show();
    m_chatDock->raise();
  }
}

bool MainWnd::eventFilter(QObject* watched, QEvent* event) {
  // Only notes that the user closed the dock; the event still goes on to the base class, so the
  // dock closes as usual.
  if (watched == m_chatDock && event->type() == QEvent::Close)
    toolkit::BoolAttribute("Chat was showing", SettingDefaultInt("Chat was showing") != 0).Set(false);
  return DockHost::eventFilter(watched, event);
}

// Stores position and size separately, so a plain move leaves the saved size alone. Dragging the
// left or top edge changes both.
void MainWnd::OnFrameChanged(const QRect& before, const QRect& after) {
  if (before.topLeft() != after.topLeft()) {
    Geometry(0).Set(after.x());
    Geometry(1).Set(after.y());
  }
  if (before.size() != after.size()) {
    Geometry(2).Set(after.width());
    Geometry(3).Set(after.height());
  }
}

void MainWnd::OnTimer(int id) {
  if (!g_client) return;
  if (id == kStatusTimer) {
    WatchAudio();
    UpdateStatus();
    return;
  }
  if (id != kEngineTimer) return;
  // A modal loop inside the run entry (the license prompt) runs the whole
  // event loop. Qt holds back this timer's own ticks meanwhile; the pump's
  // guard makes sure of it whatever delivers a tick.
  m_session->Pump();
  // Taking the flag also clears it, and it comes first in the condition, so it is used up even
  // when there is no channel list. It is read after Pump, so a change made there is followed in
  // the same tick.
  if (g_client->TakeUserListChanged() && m_channelList) m_channelList->Mixer().FollowRemoteUsers();
  FollowRecording();
}

void MainWnd::FollowRecording() {
  if (!m_recordingPane) return;
  m_recordingPane->ShowFolder(in_session ? g_sessionDir : "");
  const std::string& failure = g_client->GetRecordingFailure();
  // This runs on each 50 ms tick, so without the comparison one failure would add about twenty
  // chat lines a second. When the engine's text becomes empty again, the empty text is remembered,
  // and the same failure in a later session is reported anew.
  if (failure == m_recordingFailureShown) return;
  m_recordingFailureShown = failure;
  if (failure.empty()) return;
  const std::string text = "Recording failed: " + failure;
  m_recordingPane->ShowFailure(text);
  if (g_chatwnd) g_chatwnd->AddLine(nullptr, "*** " + text);
}

void MainWnd::UpdateStatus() {
  std::string text;
  bool ready = m_session->StatusLine(&text);
  // Tests ready before a notice can set it to true below, so the audio feed is switched off on the
  // session's own state only.
  if (ready && g_client->GetStatus() == engine::IntervalClient::kStatusDisconnected && g_client->GetErrorText().empty())
    g_audioFeedEnabled = false;
  // A notice covers the session's status line for as long as the engine status equals the one
  // recorded with it. The first change of status drops the notice, and the normal text returns.
  if (!m_notice.empty()) {
    if (g_client->GetStatus() == m_noticeStatus) {
      text = m_notice;
      ready = true;
    } else {
      m_notice.clear();
    }
  }
  if (ready) SetStatusPaneText(m_statusPane, QString::fromStdString(text));
}

void MainWnd::ShowNotice(const std::string& text) {
  m_notice = text;
  // Recorded before UpdateStatus runs, which would otherwise compare against an old status and
  // could drop the new notice at once.
  m_noticeStatus = g_client->GetStatus();
  if (g_chatwnd) g_chatwnd->AddLine(nullptr, "*** " + text);
  UpdateStatus();
}

void MainWnd::ClearNotice() {
  if (m_notice.empty()) return;
  m_notice.clear();
  UpdateStatus();
}

void MainWnd::EnableAudio(bool on) {
  if (!on) {
    StopAudio();
    return;
  }
  const bool opened = StartAudio();
  // Whether or not the device opened.
  g_audioFeedEnabled = true;
  // The strips are told even when opening failed, so that they also follow a device that has gone.
  m_channelList->Mixer().DeviceChanged();
  if (opened) {
    ClearNotice();
  } else {
    ShowNotice(AudioOpenFailureText());
  }
}

void MainWnd::ChangeAudio() {
  // Remembered beforehand because ConfigureAudio can leave the device closed. Audio is opened
  // again only if it was running before; a device that was off stays off.
  const bool enabled = g_audio != nullptr;
  ConfigureAudio(*this);
  if (enabled && !g_audio) EnableAudio(true);
}

// Polled from the status timer, so a device that stops by itself is noticed within about half a
// second. It is closed before the strips are told and the reason is shown.
void MainWnd::WatchAudio() {
  std::string reason;
  if (!AudioStreamerStopped(&reason)) return;
  StopAudio();
  m_channelList->Mixer().DeviceChanged();
  ShowNotice("Audio stopped: " + reason);
}

void MainWnd::Connect() {
  // Runs before the dialog, so cancelling the login still leaves any earlier session ended.
  Disconnect();
  ConnectRequest request;
  if (!RunConnectDialog(this, request)) return;
  // Keeps the name and password as typed, not the forms sent to the server, which differ for an
  // anonymous login.
  g_lastServer = request.server;
  g_lastUser = request.lastUserName;
  g_lastPassword = request.lastPassword;
  // The device must be open first, because the session is started with its sample rate and output
  // channel count. A failure here ends the attempt before the server is contacted.
  if (!StartAudio()) {
    toolkit::ShowMessageBox(this, QString::fromStdString(AudioOpenFailureText()), kAudioOpenFailedCaption, toolkit::kMessageOk);
    return;
  }
  ClearNotice();
  const bool recording = m_session->Connect(request.server, request.user, request.password, true, g_audio->m_sampleRate,
                                            g_audio->m_outputChannels);
  g_audioFeedEnabled = true;
  m_channelList->Mixer().DeviceChanged();
  // A false result doesn't undo the connect: the user is told about the session folder and the
  // session carries on.
  if (!recording) toolkit::ShowMessageBox(this, kSessionDirErrorText, kSessionDirErrorCaption, toolkit::kMessageOk);
  UpdateTitle();
  FollowRecording();
}

void MainWnd::Disconnect() {
  if (!g_client) return;
  // Audio stops before the session is ended, so no block is processed while it is being closed.
  // The title and the recording pane read in_session, so they are updated after End.
  StopAudio();
  if (m_channelList) m_channelList->Mixer().RemoveGoneRemoteStrips();
  m_session->End();
  UpdateTitle();
  FollowRecording();
  if (g_chatwnd) g_chatwnd->AddLine(nullptr, kChatDisconnectedText);
}

void MainWnd::RunAudioConfigDialog(AudioSettings& settings) { RunAudioConfigWnd(this, settings); }

bool MainWnd::ConfirmDisconnect() {
  // Anything but OK counts as a refusal.
  return toolkit::ShowMessageBox(this, kAudioBusyText, kAudioBusyCaption, toolkit::kMessageOkCancel) ==
         toolkit::kMessageResultOk;
}

}  // namespace guiclient
