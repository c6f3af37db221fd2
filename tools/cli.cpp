#include "tools/cli.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "audio/audiodevice.h"
#include "audio/audiosettings.h"
#include "engine/intervalclient.h"
#include "guiclient/chatlines.h"
#include "guiclient/sessionmanager.h"
#include "platform/clock.h"
#include "tools/clitext.h"
#include "tools/clockedstreamer.h"
#include "toolkit/configstore.h"

namespace cli {

namespace {

std::atomic<bool> g_stop{false};
// RunCli turns to g_stop often from here on (set once the last step that may
// block, reading the files, is behind it).
std::atomic<bool> g_inSession{false};
engine::IntervalClient* g_client = nullptr;

// Boundary positions in frames of the recorded mix, collected on the audio
// thread into a fixed array (no allocation there) and written at the end.
constexpr int kMaxBoundaries = 100000;
long g_boundaries[kMaxBoundaries];
std::atomic<int> g_boundaryCount{0};
long g_recordedFrames = 0;  // audio thread only

void AudioCallback(float** input, int inputChannels, float** output, int outputChannels, int frames, int sampleRate) {
  const int countBefore = g_client->GetIntervalCount();
  int posBefore = 0;
  g_client->GetIntervalPosition(&posBefore, nullptr);
  const bool recording = g_client->IsRecordingOutput();
  g_client->ProcessAudioBlock(input, inputChannels, output, outputChannels, frames, sampleRate);
  const int countAfter = g_client->GetIntervalCount();
  int posAfter = 0;
  g_client->GetIntervalPosition(&posAfter, nullptr);
  // Only blocks in which the interval clock ran reach the recordings (before
  // the server's tempo arrives the engine only monitors): the clock moved.
  if (!recording || (countAfter == countBefore && posAfter == posBefore)) return;
  if (countAfter != countBefore) {
    // The boundary fell inside this block, posAfter frames before its end.
    const int n = g_boundaryCount.load(std::memory_order_relaxed);
    if (n < kMaxBoundaries) {
      g_boundaries[n] = g_recordedFrames + frames - posAfter;
      g_boundaryCount.store(n + 1, std::memory_order_release);
    }
  }
  g_recordedFrames += frames;
}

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
    std::printf("%s\n", TerminalSafe(printer->lines.Lines().back()).c_str());
  std::fflush(stdout);
}

bool g_acceptLicense = false;
int OnLicense(void*, const char* text) {
  std::printf("Server license:\n%s\n%s\n", TerminalSafe(text, true).c_str(),
              g_acceptLicense ? "(accepted)" : "(declined: use --accept-license)");
  std::fflush(stdout);
  return g_acceptLicense ? 1 : 0;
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

// A folder of our own below TMPDIR (or /tmp), readable by nobody else:
// mkdtemp makes it with mode 0700 under a name nobody could have prepared.
// It goes, with whatever is left in it, when the session is over.
struct PrivateSessionDir {
  std::string path;
  bool Make(std::string* error) {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/zarvel-cli-XXXXXX";
    if (!::mkdtemp(name.data())) {
      *error = "cannot make a session folder " + name + ": " + std::strerror(errno);
      return false;
    }
    path = name;
    return true;
  }
  ~PrivateSessionDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// The end-of-run summary: whether the jam worked, at a glance.
void PrintSummary(const engine::IntervalClient& client) {
  for (const engine::RemoteChannelSummary& s : client.GetRemoteChannelSummaries())
    std::printf("%s #%d: %d intervals heard, %d late, %d underruns\n", TerminalSafe(s.userName).c_str(), s.channel, s.heard,
                s.late, s.underruns);
  const engine::UploadSummary up = client.GetUploadSummary();
  std::printf("uploaded %d intervals, %lld bytes\n", up.intervals, static_cast<long long>(up.bytes));
}

}  // namespace

bool RequestStop() {
  if (!g_inSession.load() || g_stop.exchange(true)) return false;
  return true;
}

int RunCli(const CliOptions& o) {
  std::string user = o.user, password;
  if (!o.anonymous.empty()) {
    user = "anonymous:" + o.anonymous;
  } else {
    std::string error;
    if (!ReadPassword(o.passwordFile, &password, &error)) {
      std::fprintf(stderr, "zarvel-cli: %s\n", error.c_str());
      return 2;
    }
  }
  std::vector<std::unique_ptr<InputSource>> sources;
  for (const std::string& channelSource : o.channels) {
    if (o.audio >= 0) break;  // device inputs, not built-in sources
    std::string error;
    auto source = MakeSource(channelSource, o.rate, &error);
    if (!source) {
      std::fprintf(stderr, "zarvel-cli: %s\n", error.c_str());
      return 2;
    }
    sources.push_back(std::move(source));
  }
  PrivateSessionDir privateDir;
  if (o.recordDir.empty()) {
    std::string error;
    if (!privateDir.Make(&error)) {
      std::fprintf(stderr, "zarvel-cli: %s\n", error.c_str());
      return 2;
    }
  }
  g_inSession = true;

  auto client = std::make_unique<engine::IntervalClient>();
  g_client = client.get();
  ChatPrinter chat;
  g_acceptLicense = o.acceptLicense;
  client->m_chatCallback = &OnChat;
  client->m_chatUser = &chat;
  client->m_licenseCallback = &OnLicense;
  client->m_autoSubscribe = 1;
  client->m_catchUpLateUsers = o.catchUpLateUsers;
  if (const char* level = std::getenv("ZARVEL_DEBUG_LEVEL")) client->m_debugLevel = std::atoi(level);
  // Without a recording, the interval files are only the place a download
  // plays from: none of our own, and each received one goes after use.
  client->m_saveLocalIntervals = o.recordDir.empty() ? -1 : 1;
  for (size_t i = 0; i < o.channels.size(); ++i) {
    client->SetLocalChannelInfo(static_cast<int>(i), ChannelName(o.channels[i]).c_str(), true, o.channelSources[i],
                                o.bitrate > 0, o.bitrate, true, true);
  }

  std::unique_ptr<AudioStreamer> streamer;
  if (o.audio >= 0) {
    // The mode goes into the settings file, which then opens as the desktop
    // client would open it.
    SetAudioSettingsFile(o.audioIni);
    LoadAudioSettings();
    g_audioSettings.mode = o.audio;
    SaveAudioSettings();
    SetAudioEngineEntry(&AudioCallback);
    streamer.reset(OpenAudioDevice(o.audioIni.c_str(), 0, nullptr));
    if (!streamer) {
      std::fprintf(stderr, "zarvel-cli: %s\n", AudioOpenFailureText().c_str());
      SetAudioEngineEntry(nullptr);
      g_client = nullptr;
      return 1;
    }
    std::printf("Audio: mode %d, %d Hz, %d in, %d out\n", o.audio, streamer->m_sampleRate, streamer->m_inputChannels,
                streamer->m_outputChannels);
    g_audioFeedEnabled = true;
  } else {
    streamer = std::make_unique<ClockedStreamer>(o.rate, o.block, std::move(sources), &AudioCallback);
  }
  const int deviceRate = streamer->m_sampleRate;
  const int deviceOutputs = streamer->m_outputChannels;
  client->Connect(o.server.c_str(), user.c_str(), password.c_str());

  int exitCode = 0;
  toolkit::ConfigStore sessionStore;  // the headless client persists no settings
  guiclient::SessionSettings session(&sessionStore);
  session.m_sessionDir.Set(o.recordDir.c_str());
  session.m_writeWav.Set(o.writeWav);
  session.m_writeOgg.Set(o.writeOgg);
  session.m_writeLog.Set(o.writeLog);
  if (!o.recordDir.empty()) {
    if (guiclient::startSession(client.get(), session, deviceRate, deviceOutputs)) {
      std::printf("Recording to %s\n", guiclient::g_sessionDir.c_str());
    } else {
      // Asked to record, the jam is not worth joining unrecorded.
      std::fprintf(stderr, "zarvel-cli: cannot record into %s: %s\n", o.recordDir.c_str(), guiclient::kSessionDirErrorText);
      exitCode = 2;
    }
  } else {
    client->SetWorkDir(privateDir.path.c_str());
  }

  std::string lastStatus;
  bool chatSent = false;
  int startCount = -1;
  const auto start = platform::MonotonicMicros();
  while (exitCode == 0 && !g_stop) {
    while (client->Run() == 0) {
    }
    const std::string status = CliStatusLine(*client);
    if (!status.empty() && status != lastStatus) {
      std::printf("%s\n", status.c_str());
      std::fflush(stdout);
      lastStatus = status;
    }
    const int code = client->GetStatus();
    if (code == engine::IntervalClient::kStatusCannotConnect || code == engine::IntervalClient::kStatusAuthRefused ||
        code == engine::IntervalClient::kStatusDisconnected) {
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
    ::usleep(50000);
  }

  g_audioFeedEnabled = false;
  streamer.reset();  // no more audio blocks from here on
  SetAudioEngineEntry(nullptr);
  if (!o.boundaryLog.empty()) {
    if (FILE* f = std::fopen(o.boundaryLog.c_str(), "w")) {
      const int n = g_boundaryCount.load(std::memory_order_acquire);
      for (int i = 0; i < n; ++i) std::fprintf(f, "%ld\n", g_boundaries[i]);
      std::fclose(f);
    }
  }
  if (guiclient::in_session) {
    const std::string dir = guiclient::g_sessionDir;
    guiclient::endSession(client.get(), session);
    if (::access(dir.c_str(), F_OK) == 0) std::printf("Recorded session: %s\n", dir.c_str());
  } else {
    client->Disconnect();
  }
  PrintSummary(*client);
  // Read after the session's files were closed: finishing them may be what
  // failed. The jam went on without the copy; the exit code tells a script
  // that the recording is not whole.
  if (!client->GetRecordingFailure().empty()) {
    std::fprintf(stderr, "Recording failed: %s\n", client->GetRecordingFailure().c_str());
    if (exitCode == 0) exitCode = 3;
  }
  g_client = nullptr;
  client.reset();
  std::fflush(stdout);
  return exitCode;
}

}  // namespace cli
