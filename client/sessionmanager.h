#pragma once
// Every connection records into a session directory of its own: chosen and
// created at connect, handed to the engine with its clip log and the chosen
// mixdowns, closed at disconnect, with the multitrack material deleted unless
// it is to be kept and the directory removed when nothing is left in it.
// Window-free, so the desktop client and the headless client share it.
#include <ctime>
#include <string>

#include "client/sessionsettings.h"

namespace engine {
class IntervalClient;
}

namespace guiclient {

extern int in_session;
extern std::string g_sessionDir;   // ends with a separator
extern std::string g_sessionName;  // the directory's own name

inline constexpr char kSessionDirErrorText[] =
    "Error creating session recording directory. Maybe it's in use already? Or is the drive out of space?";
inline constexpr char kSessionDirErrorCaption[] = "Error creation session recording directory";

// Attempt n (0 = no suffix) at local time t (0 = now); attempts from 1 on get
// "_n" before the last extension, or at the end when there is none.
std::string makeSessionDirName(const std::string& format, int n, time_t t);

// Opens a new session directory for the engine (after it was told to
// connect). outputChannels and sampleRate are the audio device's. Returns
// false when 99 names could not be created; the caller then shows
// kSessionDirErrorText with kSessionDirErrorCaption, and the jam goes on unrecorded.
bool startSession(engine::IntervalClient* client, const SessionSettings& settings, int sampleRate, int outputChannels);

// Disconnects the engine and closes the session's files; deletes the
// multitrack material unless settings.writeLog, and removes the directory if
// it is empty. Does nothing when no session is open.
void endSession(engine::IntervalClient* client, const SessionSettings& settings);

// Deletes the interval files ("*.ogg" in any letter case) of the sixteen
// subdirectories, the subdirectories when empty, and the clip log.
void deleteMultitrackFiles(const std::string& dir);

}  // namespace guiclient
