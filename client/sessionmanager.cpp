/*
 * Creates a folder for a recorded session, points the engine's recordings and clip log at it, and
 * tidies it up at the end. startSession closes any open session, tries names from
 * makeSessionDirName until a folder is created, then sets in_session and the two globals that
 * describe it. endSession works only while in_session is set: it detaches the engine first, then
 * deletes what is not to be kept, and finally removes the folder if empty.
 */
#include "client/sessionmanager.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/intervalclient.h"
#include "engine/wavfilewriter.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/rawfile.h"

namespace guiclient {

int in_session = 0;
std::string g_sessionDir;
std::string g_sessionName;

namespace {

bool EndsWithSeparator(const std::string& path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

// A WAV of the mix that never received a frame (a connection refused at the
// login records nothing) is its header alone: no recording, and no reason to
// keep the session folder.
void RemoveWavWithoutAudio(const std::string& path) {
  // With the error code overload a missing file, as when no WAV was chosen, sets ec instead of
  // throwing, and nothing is removed.
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(path), ec);
  if (!ec && size <= engine::kWavHeaderBytes) platform::RemoveFile(path);
}

}  // namespace

std::string makeSessionDirName(const std::string& format, int n, time_t t) {
  if (t == 0) t = std::time(nullptr);
  tm local{};
  platform::LocalCalendarTime(t, &local);
  char buf[1024];
  // strftime returns 0 when the result does not fit the buffer, which gives an empty name just as
  // an empty format does.
  const size_t len = format.empty() ? 0 : std::strftime(buf, sizeof buf, format.c_str(), &local);
  std::string name(buf, len);
  if (n == 0) return name;
  const std::string suffix = "_" + std::to_string(n);
  const size_t lastSep = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  // A dot counts as an extension only after the last separator. With n = 2, "jam.x" becomes
  // "jam_2.x", but "v1.0/jam" becomes "v1.0/jam_2".
  if (dot != std::string::npos && (lastSep == std::string::npos || dot > lastSep)) {
    return name.substr(0, dot) + suffix + name.substr(dot);
  }
  return name + suffix;
}

bool startSession(engine::IntervalClient* client, const SessionSettings& settings, int sampleRate, int outputChannels) {
  endSession(client, settings);
  if (in_session) {
    std::fputs("!in_session\n", stderr);
    std::abort();
  }
  std::string base = settings.m_sessionDir.Get();
  if (!base.empty()) {
    platform::CreateFolderWithParents(base, 0777);
    if (!EndsWithSeparator(base)) base += '/';
  }
  // Taken once, so the attempts below differ in their suffix and not in their time.
  const time_t t = std::time(nullptr);
  std::string path;
  std::string name;
  bool made = false;
  for (int n = 0; n < 99; ++n) {
    name = makeSessionDirName(settings.m_format.Get(), n, t);
    path = base + name;
    // Only a newly created folder is accepted; any other result, such as a name already in use,
    // moves on to the next suffix. With 10 ms after each failure, giving up takes about a second.
    if (!name.empty() && platform::CreateFolder(path, 0777) == platform::kCreated) {
      made = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!made) return false;

  g_sessionDir = EndsWithSeparator(path) ? path : path + "/";
  if (client) {
    client->ClearRecordingFailure();
    client->SetWorkDir(g_sessionDir.c_str());
    const int channels = outputChannels < 2 ? 1 : 2;
    if (settings.m_writeWav.Get())
      client->SetOutputWav(
          std::make_unique<engine::WavFileWriter>(g_sessionDir + "output.wav", 24, channels, sampleRate, true));
    if (settings.m_writeOgg.Get()) {
      engine::OwnedFile ogg(platform::OpenCFile(g_sessionDir + "output.ogg", "ab"));
      if (ogg) client->SetOggOutput(std::move(ogg), sampleRate, channels, settings.m_oggBitrate.Get());
    }
    client->SetLogFile((g_sessionDir + "clipsort.log").c_str());
  }
  in_session = 1;
  // The closing separator is dropped first, or the part after the last separator would be empty:
  // "rec/jam/" gives "rec/jam" and then "jam".
  std::string own = g_sessionDir.substr(0, g_sessionDir.size() - 1);
  const size_t sep = own.find_last_of("/\\");
  g_sessionName = sep == std::string::npos ? own : own.substr(sep + 1);
  return true;
}

void endSession(engine::IntervalClient* client, const SessionSettings& settings) {
  if (!in_session) return;
  if (client) {
    // Disconnecting and closing the recordings come before the deletions below, so that the engine
    // is done with the files when they are removed.
    client->Disconnect();
    client->CloseRecordings();
    client->SetLogFile(nullptr);
    client->SetWorkDir(nullptr);
  }
  if (!settings.m_writeLog.Get()) deleteMultitrackFiles(g_sessionDir);
  RemoveWavWithoutAudio(g_sessionDir + "output.wav");
  platform::RemoveEmptyFolder(g_sessionDir);  // only when nothing is left in it
  g_sessionName.clear();
  in_session = 0;
}

void deleteMultitrackFiles(const std::string& dirIn) {
  const std::string dir = EndsWithSeparator(dirIn) ? dirIn : dirIn + "/";
  // The subfolders are named by one hex digit, "0" to "f".
  for (int i = 0; i < 16; ++i) {
    char sub[8];
    std::snprintf(sub, sizeof sub, "%x", i);
    const std::string subdir = dir + sub;
    platform::DebugOutput("kill subdir: '%s'\n", subdir.c_str());
    for (const std::string& entry : platform::ListFolder(subdir)) {
      // The length test keeps the pointer to the last four characters inside the name.
      if (entry.size() < 4 || strcasecmp(entry.c_str() + entry.size() - 4, ".ogg") != 0) continue;
      const std::string file = subdir + "/" + entry;
      platform::DebugOutput("kill filename: '%s'\n", file.c_str());
      platform::RemoveFile(file);
    }
    platform::RemoveEmptyFolder(subdir);
  }
  platform::RemoveFile(dir + "clipsort.log");
}

}  // namespace guiclient
