#include "tools/cli.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "audio/audiodevice.h"
#include "audio/audiosettings.h"
#include "client/chatlines.h"
#include "client/sessiondriver.h"
#include "client/sessionmanager.h"
#include "engine/intervalclient.h"
#include "net/terminaltext.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/rawfile.h"
#include "toolkit/configstore.h"
#include "tools/clockedstreamer.h"

namespace cli {

namespace {

// The one thing a signal handler may touch: whether a session loop listens
// for a stop, and whether one was asked for.
enum StopState : int { kNotListening, kListening, kStopAsked };
std::atomic<int> g_stopState{kNotListening};

// The longest the loop waits for work, which is also how soon it notices the
// end of a timed run or a stop asked for.
constexpr int kMaxWaitMs = 50;

struct ChatPrinter {
  guiclient::ChatLines lines;
};

void OnChat(void* user, engine::IntervalClient*, const char** fields, int count) {
  auto* printer = static_cast<ChatPrinter*>(user);
  const size_t before = printer->lines.AddedCount();
  const char* f[5] = {};
  for (int i = 0; i < 5 && i < count; ++i) f[i] = fields[i];
  printer->lines.OnChatMessage(f);
  if (printer->lines.AddedCount() != before)
    std::printf("%s\n", net::TerminalSafe(printer->lines.Lines().back()).c_str());
  std::fflush(stdout);
}

// The user value is the options.
int OnLicense(void* user, const char* text) {
  const bool accept = static_cast<const CliOptions*>(user)->acceptLicense;
  std::printf("Server license:\n%s\n%s\n", net::TerminalSafe(text, true).c_str(),
              accept ? "(accepted)" : "(declined: use --accept-license)");
  std::fflush(stdout);
  return accept ? 1 : 0;
}

std::string ChannelName(const std::string& source) {
  const size_t slash = source.find_last_of('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  return name.substr(0, 64);
}

// The first line of the file, without its line end. A pipe is fine (a
// password may come from another program); a line without end, such as a
// device that never stops, is cut off rather than read into all memory.
bool ReadPassword(const std::string& path, std::string* password, std::string* error) {
  constexpr size_t kMaxPassword = 1024;
  std::ifstream in(path, std::ios::binary);
  bool lineEnd = false;
  char c = 0;
  while (in && in.get(c)) {
    if (c == '\n') {
      lineEnd = true;
      break;
    }
    if (password->size() >= kMaxPassword) {
      *error = "the first line of " + path + " is longer than " + std::to_string(kMaxPassword) + " bytes";
      return false;
    }
    *password += c;
  }
  if (in.bad() || (!lineEnd && password->empty())) {
    *error = "cannot read a password from " + path;
    return false;
  }
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return true;
}

// A folder of our own below TMPDIR (or /tmp), readable by nobody else.
// It goes, with whatever is left in it, when the session is over.
struct PrivateSessionDir {
  std::string path;
  bool Make(std::string* error) {
    int why = 0;
    path = platform::CreatePrivateTempFolder("zarvel-cli-", &why);
    if (path.empty()) {
      *error = std::string("cannot make a session folder in TMPDIR: ") + std::strerror(why);
      return false;
    }
    return true;
  }
  ~PrivateSessionDir() {
    if (!path.empty()) platform::RemoveFolderTree(path);
  }
};

// The end-of-run summary: whether the jam worked, at a glance.
void PrintSummary(const engine::IntervalClient& client) {
  for (const engine::RemoteChannelSummary& s : client.GetRemoteChannelSummaries())
    std::printf("%s #%d: %d intervals heard, %d late, %d dropped to catch up, %d underruns\n",
                net::TerminalSafe(s.userName).c_str(), s.channel, s.heard, s.late, s.dropped, s.underruns);
  const engine::UploadSummary up = client.GetUploadSummary();
  std::printf("uploaded %d intervals, %lld bytes\n", up.intervals, static_cast<long long>(up.bytes));
}

// One run of the headless client: set up (files read, engine, audio,
// connection, recording), the loop that watches the session, and the
// teardown that reports it.
class CliSession {
 public:
  explicit CliSession(const CliOptions& o) : m_o(o), m_session(&m_sessionStore) {}
  ~CliSession() {
    if (s_audioSession.load() == this) s_audioSession = nullptr;
  }
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // 0 to go on, else the exit code (nothing is running yet).
  int ReadFiles();
  // 0 to go on; 1 when no audio device opened (nothing to tear down); 2 when
  // the recording could not start (the teardown still runs).
  int SetUp();
  // The exit code so far.
  int Loop(int exitCode);
  int TearDown(int exitCode);

 private:
  // The audio layer's entry carries no context: the one session whose
  // blocks it passes on.
  static std::atomic<CliSession*> s_audioSession;
  static void AudioEntry(float** input, int inputChannels, float** output, int outputChannels, int frames,
                         int sampleRate) {
    s_audioSession.load()->ProcessBlock(input, inputChannels, output, outputChannels, frames, sampleRate);
  }
  void ProcessBlock(float** input, int inputChannels, float** output, int outputChannels, int frames, int sampleRate);

  const CliOptions& m_o;
  std::string m_user, m_password;
  std::vector<std::unique_ptr<InputSource>> m_sources;
  PrivateSessionDir m_privateDir;
  ChatPrinter m_chat;  // the engine holds it: made before, gone after the engine
  std::unique_ptr<engine::IntervalClient> m_client;
  toolkit::ConfigStore m_sessionStore;  // the headless client persists no settings
  guiclient::SessionSettings m_session;
  std::unique_ptr<guiclient::SessionDriver> m_driver;  // on m_client, gone before it
  std::unique_ptr<AudioStreamer> m_streamer;

  // Boundary positions in frames of the recorded mix, collected on the audio
  // thread into room made before it starts (no allocation there) and
  // written at the end.
  static constexpr int kMaxBoundaries = 100000;
  std::vector<long> m_boundaries;
  std::atomic<int> m_boundaryCount{0};
  long m_recordedFrames = 0;  // audio thread only
};

std::atomic<CliSession*> CliSession::s_audioSession{nullptr};

void CliSession::ProcessBlock(float** input, int inputChannels, float** output, int outputChannels, int frames,
                              int sampleRate) {
  engine::IntervalClient* client = m_client.get();
  const int countBefore = client->GetIntervalCount();
  int posBefore = 0;
  client->GetIntervalPosition(&posBefore, nullptr);
  const bool recording = client->IsRecordingOutput();
  client->ProcessAudioBlock(input, inputChannels, output, outputChannels, frames, sampleRate);
  // Whatever the block queued for upload or recording is the run loop's to
  // take now.
  m_driver->NoteAudioBlock();
  const int countAfter = client->GetIntervalCount();
  int posAfter = 0;
  client->GetIntervalPosition(&posAfter, nullptr);
  // Only blocks in which the interval clock ran reach the recordings (before
  // the server's tempo arrives the engine only monitors): the clock moved.
  if (!recording || (countAfter == countBefore && posAfter == posBefore)) return;
  if (countAfter != countBefore) {
    // The boundary fell inside this block, posAfter frames before its end.
    const int n = m_boundaryCount.load(std::memory_order_relaxed);
    if (n < kMaxBoundaries) {
      m_boundaries[static_cast<size_t>(n)] = m_recordedFrames + frames - posAfter;
      m_boundaryCount.store(n + 1, std::memory_order_release);
    }
  }
  m_recordedFrames += frames;
}

int CliSession::ReadFiles() {
  const CliOptions& o = m_o;
  m_user = o.user;
  if (!o.anonymous.empty()) {
    m_user = "anonymous:" + o.anonymous;
  } else {
    std::string error;
    if (!ReadPassword(o.passwordFile, &m_password, &error)) {
      std::fprintf(stderr, "zarvel-cli: %s\n", error.c_str());
      return 2;
    }
  }
  for (const std::string& channelSource : o.channels) {
    if (o.audio >= 0) break;  // device inputs, not built-in sources
    std::string error;
    auto source = MakeSource(channelSource, o.rate, &error);
    if (!source) {
      std::fprintf(stderr, "zarvel-cli: %s\n", error.c_str());
      return 2;
    }
    m_sources.push_back(std::move(source));
  }
  if (o.recordDir.empty()) {
    std::string error;
    if (!m_privateDir.Make(&error)) {
      std::fprintf(stderr, "zarvel-cli: %s\n", error.c_str());
      return 2;
    }
  }
  return 0;
}

int CliSession::SetUp() {
  const CliOptions& o = m_o;
  m_boundaries.assign(kMaxBoundaries, 0);
  m_client = std::make_unique<engine::IntervalClient>();
  engine::IntervalClient* client = m_client.get();
  m_driver = std::make_unique<guiclient::SessionDriver>(*client, m_session);
  s_audioSession = this;
  client->m_chatCallback = &OnChat;
  client->m_chatUser = &m_chat;
  client->m_licenseCallback = &OnLicense;
  client->m_licenseUser = const_cast<CliOptions*>(&m_o);
  client->m_catchUpLateUsers = o.catchUpLateUsers;
  if (const char* level = std::getenv("ZARVEL_DEBUG_LEVEL")) client->m_debugLevel = std::atoi(level);
  // Without a recording, the interval files are only the place a download
  // plays from: none of our own, and each received one goes after use.
  m_driver->SetUp(o.recordDir.empty() ? -1 : 1);
  for (size_t i = 0; i < o.channels.size(); ++i) {
    client->SetLocalChannelInfo(static_cast<int>(i), ChannelName(o.channels[i]).c_str(), true, o.channelSources[i],
                                o.bitrate > 0, o.bitrate, true, true);
  }

  if (o.audio >= 0) {
    // The mode goes into the settings file, which then opens as the desktop
    // client would open it.
    SetAudioSettingsFile(o.audioIni);
    LoadAudioSettings();
    g_audioSettings.mode = o.audio;
    SaveAudioSettings();
    SetAudioEngineEntry(&AudioEntry);
    m_streamer.reset(OpenAudioDevice(o.audioIni.c_str(), 0, nullptr));
    if (!m_streamer) {
      std::fprintf(stderr, "zarvel-cli: %s\n", AudioOpenFailureText().c_str());
      SetAudioEngineEntry(nullptr);
      return 1;
    }
    std::printf("Audio: mode %d, %d Hz, %d in, %d out\n", o.audio, m_streamer->m_sampleRate, m_streamer->m_inputChannels,
                m_streamer->m_outputChannels);
    g_audioFeedEnabled = true;
  } else {
    m_streamer = std::make_unique<ClockedStreamer>(o.rate, o.block, std::move(m_sources), &AudioEntry);
  }
  m_session.m_sessionDir.Set(o.recordDir.c_str());
  m_session.m_writeWav.Set(o.writeWav);
  m_session.m_writeOgg.Set(o.writeOgg);
  m_session.m_writeLog.Set(o.writeLog);
  const bool record = !o.recordDir.empty();
  const bool recording = m_driver->Connect(o.server, m_user, m_password, record, m_streamer->m_sampleRate,
                                           m_streamer->m_outputChannels);
  if (record) {
    if (recording) {
      std::printf("Recording to %s\n", guiclient::g_sessionDir.c_str());
    } else {
      // Asked to record, the jam is not worth joining unrecorded.
      std::fprintf(stderr, "zarvel-cli: cannot record into %s: %s\n", o.recordDir.c_str(), guiclient::kSessionDirErrorText);
      return 2;
    }
  } else {
    client->SetWorkDir(m_privateDir.path.c_str());
  }
  return 0;
}

int CliSession::Loop(int exitCode) {
  const CliOptions& o = m_o;
  engine::IntervalClient* client = m_client.get();
  std::string lastStatus;
  bool chatSent = false;
  int startCount = -1;
  const auto start = platform::MonotonicMicros();
  while (exitCode == 0 && g_stopState.load() != kStopAsked) {
    m_driver->Pump();
    std::string status;
    // The user name and an error text come from the server.
    if (m_driver->StatusLine(&status)) status = net::TerminalSafe(status);
    if (!status.empty() && status != lastStatus) {
      std::printf("%s\n", status.c_str());
      std::fflush(stdout);
      lastStatus = status;
    }
    const int code = client->GetStatus();
    if (guiclient::SessionDriver::IsOver(code)) {
      exitCode = 1;
      break;
    }
    if (code == engine::IntervalClient::kStatusConnected) {
      if (!chatSent && !o.chat.empty()) {
        client->SendChatMessage("MSG", o.chat.c_str(), nullptr, nullptr, nullptr);
        chatSent = true;
      }
      if (startCount < 0) startCount = client->GetIntervalCount();
      if (o.intervals && client->GetIntervalCount() - startCount >= o.intervals) break;
    }
    if (o.seconds > 0 && (platform::MonotonicMicros() - start) / 1e6 >= o.seconds) break;
    m_driver->WaitForWork(kMaxWaitMs);
  }
  return exitCode;
}

int CliSession::TearDown(int exitCode) {
  const CliOptions& o = m_o;
  engine::IntervalClient* client = m_client.get();
  g_audioFeedEnabled = false;
  m_streamer.reset();  // no more audio blocks from here on
  SetAudioEngineEntry(nullptr);
  if (!o.boundaryLog.empty()) {
    if (FILE* f = platform::OpenCFile(o.boundaryLog, "w")) {
      const int n = m_boundaryCount.load(std::memory_order_acquire);
      for (int i = 0; i < n; ++i) std::fprintf(f, "%ld\n", m_boundaries[static_cast<size_t>(i)]);
      std::fclose(f);
    }
  }
  const std::string dir = m_driver->End();
  if (!dir.empty() && platform::PathExists(dir)) std::printf("Recorded session: %s\n", dir.c_str());
  PrintSummary(*client);
  // Read after the session's files were closed: finishing them may be what
  // failed. The jam went on without the copy; the exit code tells a script
  // that the recording is not whole.
  if (!client->GetRecordingFailure().empty()) {
    std::fprintf(stderr, "Recording failed: %s\n", client->GetRecordingFailure().c_str());
    if (exitCode == 0) exitCode = 3;
  }
  s_audioSession = nullptr;
  m_driver.reset();
  m_client.reset();
  std::fflush(stdout);
  return exitCode;
}

}  // namespace

bool RequestStop() {
  int listening = kListening;
  return g_stopState.compare_exchange_strong(listening, kStopAsked);
}

int RunCli(const CliOptions& o) {
  CliSession session(o);
  if (const int code = session.ReadFiles()) return code;
  // From here on the loop turns to the stop flag often (reading the files,
  // the last step that may block, is behind it).
  g_stopState = kListening;
  int exitCode = session.SetUp();
  if (exitCode == 1) {
    g_stopState = kNotListening;
    return exitCode;
  }
  exitCode = session.Loop(exitCode);
  exitCode = session.TearDown(exitCode);
  return exitCode;
}

}  // namespace cli
